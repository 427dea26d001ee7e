#pragma once

// The bundles at the level of the bare VST 3 interfaces, as a host sees them after dlopen:
// the module's factory, components and controllers, and a memory stream for states.

#include "plugin/hosttests/support/Bundles.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qmhost
{

// Owns one reference to a COM-style object.
template <class T>
class Ref
{
public:
    Ref() = default;
    explicit Ref (T* adopted) noexcept : p (adopted) {}
    Ref (const Ref&) = delete;
    Ref& operator= (const Ref&) = delete;
    Ref (Ref&& o) noexcept : p (o.p) { o.p = nullptr; }
    Ref& operator= (Ref&& o) noexcept { if (this != &o) { reset(); p = o.p; o.p = nullptr; } return *this; }
    ~Ref() { reset(); }

    void reset() noexcept { if (p != nullptr) p->release(); p = nullptr; }
    T* get() const noexcept { return p; }
    T* operator->() const noexcept { return p; }
    explicit operator bool() const noexcept { return p != nullptr; }

    // Asks the object for another of its interfaces.
    template <class I>
    Ref<I> query (const Steinberg::TUID iid) const
    {
        void* obj = nullptr;
        if (p == nullptr || p->queryInterface (iid, &obj) != Steinberg::kResultOk)
            return {};
        return Ref<I> (static_cast<I*> (obj));
    }

private:
    T* p = nullptr;
};

// Asks an object that the caller does not own for one of its interfaces.
template <class I>
Ref<I> queryInterface (Steinberg::FUnknown* object, const Steinberg::TUID iid)
{
    void* obj = nullptr;
    if (object == nullptr || object->queryInterface (iid, &obj) != Steinberg::kResultOk)
        return {};
    return Ref<I> (static_cast<I*> (obj));
}

// A loaded module: dlopen, ModuleEntry, GetPluginFactory. Each bundle is loaded once per
// process and stays until the program ends (moduleFor), as hosts keep their modules.
class Module
{
public:
    explicit Module (const Edition& e);
    ~Module();
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    Steinberg::IPluginFactory* factory() const noexcept { return factoryPtr; }
    const Edition& edition() const noexcept { return ed; }

    // Class ID of factory class 0 (the processor) or 1 (the controller).
    std::vector<unsigned char> classId (int index) const;

    // A new instance of a class, asked for through the given interface.
    template <class I>
    Ref<I> create (int classIndex, const Steinberg::TUID iid) const
    {
        const auto cid = classId (classIndex);
        void* obj = nullptr;
        if (factoryPtr->createInstance (reinterpret_cast<Steinberg::FIDString> (cid.data()),
                                        reinterpret_cast<Steinberg::FIDString> (iid), &obj) != Steinberg::kResultOk)
            return {};
        return Ref<I> (static_cast<I*> (obj));
    }

private:
    const Edition& ed;
    void* handle = nullptr;
    Steinberg::IPluginFactory* factoryPtr = nullptr;
};

Module& moduleFor (const Edition& e);

// A minimal host-side stream over a byte vector.
class MemoryStream final : public Steinberg::IBStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<unsigned char> initial) : bytes (std::move (initial)) {}
    virtual ~MemoryStream() = default;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refs; }
    Steinberg::uint32 PLUGIN_API release() override { return --refs; }  // lives on the test's stack

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    const std::vector<unsigned char>& data() const noexcept { return bytes; }

private:
    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    std::atomic<Steinberg::uint32> refs { 1 };
};

// A processor component with its edit controller, initialised and connected as a host does.
class Instance
{
public:
    explicit Instance (const Edition& e);
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    Steinberg::Vst::IComponent* component() const noexcept { return comp.get(); }
    Steinberg::Vst::IEditController* controller() const noexcept { return ctrl.get(); }

    // IComponent::getState into a fresh stream.
    std::vector<unsigned char> state() const;
    // IComponent::setState from the bytes, then the controller is told, as hosts do.
    Steinberg::tresult setState (const std::vector<unsigned char>& blob) const;

    // Normalised value of a parameter through the controller.
    double normalised (const std::string& id) const;

private:
    Ref<Steinberg::Vst::IComponent> comp;
    Ref<Steinberg::Vst::IEditController> ctrl;
    Ref<Steinberg::Vst::IConnectionPoint> compPoint, ctrlPoint;
};

std::u16string utf16 (const Steinberg::Vst::TChar* s);
std::string ascii (const std::u16string& s);

// The XML wrapping plus the client's trailer with no private data, around the given XML text.
std::vector<unsigned char> stateBlob (const std::string& xml);

} // namespace qmhost
