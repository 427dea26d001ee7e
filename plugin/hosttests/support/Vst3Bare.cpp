/*
 * Loads a bundle's shared object as a host does and wraps the bare VST 3 objects around it.
 * moduleFor keeps one Module per binary path. Instance asks that module's factory for class 0 as
 * the component and class 1 as the controller, then initialises and cross-connects them.
 * MemoryStream carries state bytes to and from them, and stateBlob builds such bytes from XML
 * text.
 */
#include "plugin/hosttests/support/Vst3Bare.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

using namespace Steinberg;

namespace qmhost
{

Module::Module (const Edition& e) : ed (e)
{
    // RTLD_NOW resolves every undefined symbol at load, so a link fault appears here rather than
    // in the middle of a test. RTLD_LOCAL keeps the module's symbols away from later loads.
    handle = dlopen (e.binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw std::runtime_error ("dlopen " + e.binary + ": " + dlerror());

    using EntryFn = bool (*) (void*);
    using FactoryFn = IPluginFactory* (PLUGIN_API*) ();

    auto entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory"));
    // ModuleExit is looked up now, although only the destructor calls it, so a module that lacks
    // it is refused before ModuleEntry runs.
    if (entry == nullptr || getFactory == nullptr || dlsym (handle, "ModuleExit") == nullptr)
        throw std::runtime_error (e.binary + " lacks the VST 3 entry points");

    if (! entry (handle))
        throw std::runtime_error ("ModuleEntry failed for " + e.binary);

    factoryPtr = getFactory();
    if (factoryPtr == nullptr)
        throw std::runtime_error ("GetPluginFactory returned nothing for " + e.binary);
}

Module::~Module()
{
    // The factory is released before ModuleExit and dlclose, because its code lives in the module.
    if (factoryPtr != nullptr)
        factoryPtr->release();

    if (auto exitFn = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
        exitFn();

    dlclose (handle);
}

std::vector<unsigned char> Module::classId (int index) const
{
    PClassInfo info {};
    if (factoryPtr->getClassInfo (index, &info) != kResultOk)
        throw std::runtime_error ("no class " + std::to_string (index));
    return { info.cid, info.cid + sizeof (TUID) };
}

Module& moduleFor (const Edition& e)
{
    // Deliberately never unloaded: hosts keep modules loaded, and unloading a module while its
    // message thread winds down is not what these tests examine.
    // The table itself is never destroyed either, so the modules stay reachable to the end
    // (a leak checker at exit would otherwise report them).
    static auto* loaded = new std::map<std::string, Module*>;
    // m refers into the map. operator[] inserts a null slot, and if the Module constructor throws,
    // the slot stays null, so the next call for this binary tries again.
    auto& m = (*loaded)[e.binary];
    if (m == nullptr)
        m = new Module (e);
    return *m;
}

//==============================================================================
tresult PLUGIN_API MemoryStream::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, FUnknown_iid) || FUnknownPrivate::iidEqual (iid, IBStream_iid))
    {
        // The caller gets its own reference. release never frees, so the count is only
        // bookkeeping.
        addRef();
        *obj = static_cast<IBStream*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    // position may lie past the end after a seek, so available is clamped to 0 there, and a
    // negative request reads nothing. Example: with 10 bytes at position 8, numBytes 5 copies 2
    // bytes and leaves position at 10.
    const auto available = bytes.size() - std::min (position, bytes.size());
    const auto n = std::min<std::size_t> (available, (std::size_t) std::max (0, numBytes));
    if (n > 0)
        std::memcpy (buffer, bytes.data() + position, n);
    position += n;
    if (numBytesRead != nullptr)
        *numBytesRead = (int32) n;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;
    // A write past the end grows the vector, and resize zero-fills any gap left by an earlier seek
    // beyond the end.
    if (bytes.size() < position + (std::size_t) numBytes)
        bytes.resize (position + (std::size_t) numBytes);
    if (numBytes > 0)
        std::memcpy (bytes.data() + position, buffer, (std::size_t) numBytes);
    position += (std::size_t) numBytes;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    if (mode == kIBSeekCur)      base = (int64) position;
    else if (mode == kIBSeekEnd) base = (int64) bytes.size();
    else if (mode != kIBSeekSet) return kInvalidArgument;

    const int64 target = base + pos;
    // A negative target fails without moving the position. A target beyond the end is accepted.
    if (target < 0)
        return kResultFalse;
    position = (std::size_t) target;
    if (result != nullptr)
        *result = target;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = (int64) position;
    return kResultTrue;
}

//==============================================================================
Instance::Instance (const Edition& e)
{
    auto& m = moduleFor (e);
    comp = m.create<Vst::IComponent> (0, Vst::IComponent_iid);
    ctrl = m.create<Vst::IEditController> (1, Vst::IEditController_iid);
    if (! comp || ! ctrl)
        throw std::runtime_error ("could not create the classes of " + e.binary);

    if (comp->initialize (nullptr) != kResultOk || ctrl->initialize (nullptr) != kResultOk)
        throw std::runtime_error ("initialize failed");

    compPoint = comp.query<Vst::IConnectionPoint> (Vst::IConnectionPoint_iid);
    ctrlPoint = ctrl.query<Vst::IConnectionPoint> (Vst::IConnectionPoint_iid);
    if (! compPoint || ! ctrlPoint)
        throw std::runtime_error ("no connection points");

    // Both directions are connected, so messages can flow either way between component and
    // controller.
    compPoint->connect (ctrlPoint.get());
    ctrlPoint->connect (compPoint.get());
}

Instance::~Instance()
{
    // Teardown reverses the constructor: the connection points are disconnected and dropped before
    // either object is terminated, and the controller goes before the component.
    compPoint->disconnect (ctrlPoint.get());
    ctrlPoint->disconnect (compPoint.get());
    compPoint.reset();
    ctrlPoint.reset();
    ctrl->terminate();
    comp->terminate();
    ctrl.reset();
    comp.reset();
}

std::vector<unsigned char> Instance::state() const
{
    MemoryStream s;
    if (comp->getState (&s) != kResultOk)
        throw std::runtime_error ("getState failed");
    return s.data();
}

tresult Instance::setState (const std::vector<unsigned char>& blob) const
{
    MemoryStream s (blob);
    const auto result = comp->setState (&s);
    // A second stream over the same bytes is needed because the first has been read up to where
    // the component stopped. Only the component's result is returned.
    MemoryStream again (blob);
    ctrl->setComponentState (&again);
    return result;
}

double Instance::normalised (const std::string& id) const
{
    return ctrl->getParamNormalized (vst3ParamId (id));
}

//==============================================================================
std::u16string utf16 (const Vst::TChar* s)
{
    std::u16string out;
    for (; *s != 0; ++s)
        out.push_back ((char16_t) *s);
    return out;
}

std::string ascii (const std::u16string& s)
{
    std::string out;
    for (auto c : s)
        out.push_back (c < 128 ? (char) c : '?');
    return out;
}

std::vector<unsigned char> stateBlob (const std::string& xml)
{
    // The layout is four marker bytes, then the XML length low byte first, then the XML, a
    // terminating zero the length does not count, the trailer and the name. For 100 bytes of XML
    // the length bytes are 100, 0, 0, 0, and the blob totals 4 + 4 + 100 + 1 + 16 + 15 = 140
    // bytes.
    std::vector<unsigned char> b { 'V', 'C', '2', '!' };
    const auto l = (std::uint32_t) xml.size();
    for (int i = 0; i < 4; ++i)
        b.push_back ((unsigned char) (l >> (8 * i)));
    b.insert (b.end(), xml.begin(), xml.end());
    b.push_back (0);
    b.insert (b.end(), 16, 0);  // a zero, then the private-data length 0
    const std::string id = "JUCEPrivateData";
    b.insert (b.end(), id.begin(), id.end());
    return b;
}

} // namespace qmhost
