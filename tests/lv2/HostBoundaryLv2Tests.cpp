// The built LV2 bundle loaded by Debian's lilv, the library most LV2 hosts load plug-ins with: it must be found
// under its published URI, instantiate, pass audio through untouched and carry its state through lilv.
#include "core/SessionState.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr const char* pluginUri = "https://corvale.example/plugins/vantorel";
constexpr const char* stateKeyUri = "https://corvale.example/plugins/vantorel:StateString";
// Offered to the plug-in as its largest block length and used as the largest block the tests run.
constexpr int32_t maxBlockLength = 1024;
constexpr double sampleRate = 48000.0;

/** The host's URI <-> URID table. */
class UridTable
{
public:
    // The C callbacks reach the table through handle = this. The table must therefore stay at one
    // address after construction, and being a member of Lv2Host keeps it there.
    UridTable()
    {
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle handle, const char* uri)
        { return static_cast<UridTable*> (handle)->id (uri); };
        unmap.handle = this;
        unmap.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
        { return static_cast<UridTable*> (handle)->uri (urid); };
    }

    LV2_URID id (const char* uri)
    {
        // A new URI gets the next number, size + 1, so the first URI maps to 1 and the second to
        // 2, while a repeated URI returns its old number. Zero is never handed out, since LV2
        // reserves it.
        const auto [it, added] = ids.emplace (uri, (LV2_URID) (uris.size() + 1));
        if (added)
            uris.push_back (std::make_unique<std::string> (uri));
        return it->second;
    }

    const char* uri (LV2_URID urid) const
    {
        // Zero and numbers never issued give nullptr; URID 2 reads uris[1].
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
    }

    LV2_URID_Map map{};
    LV2_URID_Unmap unmap{};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris;
};

/** What an ordinary host offers an instance: URID map and unmap, bounded block lengths and the options
    that name the largest block. */
struct HostFeatures
{
    explicit HostFeatures (UridTable& table)
    {
        // Each option points at a field of this struct, so the struct must not be copied or moved
        // once built.
        options[0] = {
            LV2_OPTIONS_INSTANCE,     0,        table.id (LV2_BUF_SIZE__maxBlockLength), (uint32_t) sizeof (int32_t),
            table.id (LV2_ATOM__Int), &maxBlock
        };
        options[1] = {
            LV2_OPTIONS_INSTANCE,     0,        table.id (LV2_BUF_SIZE__minBlockLength), (uint32_t) sizeof (int32_t),
            table.id (LV2_ATOM__Int), &minBlock
        };
        // An all-zero entry ends the options array, as the options feature requires.
        options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        mapFeature = { LV2_URID__map, &table.map };
        unmapFeature = { LV2_URID__unmap, &table.unmap };
        optionsFeature = { LV2_OPTIONS__options, options };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        // The list ends with nullptr because hosts pass features as a null-terminated array.
        list = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
    }

    const LV2_Feature* const* get() const { return list.data(); }

    int32_t maxBlock = maxBlockLength;
    int32_t minBlock = 1;
    LV2_Options_Option options[3]{};
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<const LV2_Feature*> list;
};

/** A lilv world that sees only the bundle just built, not whatever is installed on the machine. */
class Lv2Host
{
public:
    // Members are built in declaration order (world, urids, features), so features is given a
    // table that is already constructed.
    Lv2Host()
        : world (lilv_world_new())
        , features (urids)
    {
        // Setting the LV2 path to the bundle's parent directory before load_all limits the scan to
        // the bundle just built.
        auto* path = lilv_new_string (world, bundleParent().c_str());
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free (path);
        lilv_world_load_all (world);

        auto* uri = lilv_new_uri (world, pluginUri);
        // This is null when the URI is not found; every test asserts on it before using it.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }

    // Plugin nodes belong to the world, so plugin must not be used after this runs.
    ~Lv2Host() { lilv_world_free (world); }

    static std::string bundleParent()
    {
        return juce::File (VANTOREL_LV2_BUNDLE).getParentDirectory().getFullPathName().toStdString();
    }

    std::vector<std::string> pluginUris() const
    {
        std::vector<std::string> found;
        const auto* plugins = lilv_world_get_all_plugins (world);
        // Collects every plug-in the world loaded, so a test can check that no other plug-in is
        // present.
        LILV_FOREACH (plugins, i, plugins)
        found.emplace_back (lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (plugins, i))));
        return found;
    }

    // The caller owns the returned node and must free it with lilv_node_free.
    LilvNode* node (const char* uri) { return lilv_new_uri (world, uri); }

    LilvWorld* world;
    UridTable urids;
    HostFeatures features;
    const LilvPlugin* plugin = nullptr;
};

/** Deletes an instance when it goes out of scope. */
struct InstanceDeleter
{
    void operator() (LilvInstance* instance) const
    {
        if (instance != nullptr)
        {
            // Deactivation comes before freeing, as LV2 requires.
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }
};
using Instance = std::unique_ptr<LilvInstance, InstanceDeleter>;

struct StateDeleter
{
    void operator() (LilvState* state) const { lilv_state_free (state); }
};
using State = std::unique_ptr<LilvState, StateDeleter>;

/** Every port of an instance connected to a buffer of its own: audio, atom sequences and controls. */
class ConnectedPorts
{
public:
    // Audio ports are only recorded here; the tests connect audio buffers afresh before each run.
    // Control and atom buffers live in vectors that are sized once and never resized, so the
    // pointers handed to the instance stay valid for the lifetime of this object.
    ConnectedPorts (Lv2Host& host, LilvInstance* instance)
    {
        auto* audioClass = host.node (LV2_CORE__AudioPort);
        auto* inputClass = host.node (LV2_CORE__InputPort);
        auto* atomClass = host.node (LV2_ATOM__AtomPort);
        auto* controlClass = host.node (LV2_CORE__ControlPort);

        const auto numPorts = lilv_plugin_get_num_ports (host.plugin);
        controls.resize (numPorts, 0.0f);
        atoms.resize (numPorts);
        std::vector<float> defaults (numPorts, 0.0f);
        // Ports with no declared default report NaN, which the control branch below turns into 0.
        lilv_plugin_get_port_ranges_float (host.plugin, nullptr, nullptr, defaults.data());

        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (host.plugin, index);
            const bool isInput = lilv_port_is_a (host.plugin, port, inputClass);

            if (lilv_port_is_a (host.plugin, port, audioClass))
            {
                (isInput ? audioIns : audioOuts).push_back (index);
            }
            else if (lilv_port_is_a (host.plugin, port, atomClass))
            {
                // An empty input sequence; an output sequence announces its capacity as a chunk.
                auto& buffer = atoms[index];
                // The 8192-byte buffer is built as 1024 uint64_t words, which keeps it 8-byte
                // aligned as atoms require.
                buffer.assign (8192 / sizeof (uint64_t), 0);
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (buffer.data());
                sequence->atom.type = host.urids.id (isInput ? LV2_ATOM__Sequence : LV2_ATOM__Chunk);
                // An input size of sizeof (LV2_Atom_Sequence_Body), 8 bytes, means a sequence with
                // no events. An output gets 8192 - 8 = 8184 bytes of capacity.
                sequence->atom.size =
                    isInput ? (uint32_t) sizeof (LV2_Atom_Sequence_Body) : (uint32_t) (8192 - sizeof (LV2_Atom));
                lilv_instance_connect_port (instance, index, buffer.data());
                (isInput ? atomIns : atomOuts).push_back (index);
            }
            else if (lilv_port_is_a (host.plugin, port, controlClass))
            {
                controls[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index];
                lilv_instance_connect_port (instance, index, &controls[index]);
            }
        }

        for (auto* n : { audioClass, inputClass, atomClass, controlClass })
            lilv_node_free (n);
    }

    /** Before each run the host hands an empty input sequence and a fresh output capacity again. */
    void resetAtoms (UridTable& urids)
    {
        for (auto index : atomIns)
            reinterpret_cast<LV2_Atom_Sequence*> (atoms[index].data())->atom.size = sizeof (LV2_Atom_Sequence_Body);
        for (auto index : atomOuts)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms[index].data());
            sequence->atom.type = urids.id (LV2_ATOM__Chunk);
            sequence->atom.size = (uint32_t) (8192 - sizeof (LV2_Atom));
        }
    }

    std::vector<uint32_t> audioIns, audioOuts, atomIns, atomOuts;
    std::vector<float> controls;
    std::vector<std::vector<uint64_t>> atoms;
};

Instance instantiate (Lv2Host& host)
{
    // A failed instantiation yields an empty Instance, which the tests check against nullptr.
    return Instance (lilv_plugin_instantiate (host.plugin, sampleRate, host.features.get()));
}

/** Random samples with the awkward values mixed in: zeros of both signs, denormals, extremes. */
std::vector<float> noise (std::mt19937& random, int length)
{
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> samples ((size_t) length);
    for (auto& s : samples)
        s = uniform (random);
    const float specials[] = { 0.0f, -0.0f, 1.0e-40f, -1.0e-42f, 3.4e38f, -1.0f, 1.0f };
    // Every fifth sample is replaced, cycling through the seven specials: i = 0 gives 0.0f, i = 5
    // gives -0.0f, and i = 35 starts over at 0.0f.
    for (size_t i = 0; i < samples.size(); i += 5)
        samples[i] = specials[(i / 5) % std::size (specials)];
    return samples;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    // memcmp compares bit patterns, so 0.0f and -0.0f count as different here, where operator==
    // would call them equal.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

/** The plug-in's own state, taken straight from its state interface. */
std::optional<vantorel::SessionState> storedSession (Lv2Host& host, LilvInstance* instance)
{
    const auto* iface =
        static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    if (iface == nullptr)
        return std::nullopt;

    struct Sink
    {
        LV2_URID key, stringType;
        std::string text;
        bool found = false;
    } sink{ host.urids.id (stateKeyUri), host.urids.id (LV2_ATOM__String), {}, false };

    const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                           uint32_t) -> LV2_State_Status
    {
        auto& s = *static_cast<Sink*> (handle);
        if (key == s.key && type == s.stringType && size > 0)
        {
            // The stored size counts the terminating NUL, so size - 1 characters are kept; a size
            // of 0 is skipped.
            s.text.assign (static_cast<const char*> (value), size - 1);
            s.found = true;
        }
        return LV2_STATE_SUCCESS;
    };
    // Returns nullopt if the plug-in has no state interface, if save fails, if it never stores the
    // expected key as a string, or if the text is not valid base64.
    if (iface->save (lilv_instance_get_handle (instance), store, &sink, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                     host.features.get()) != LV2_STATE_SUCCESS ||
        ! sink.found)
        return std::nullopt;

    juce::MemoryBlock blob;
    if (! blob.fromBase64Encoding (juce::String (sink.text)))
        return std::nullopt;
    return vantorel::decodeState (blob.getData(), blob.getSize());
}

/** Hands the plug-in a state through its state interface, as a host restoring a project would. */
bool giveSession (Lv2Host& host, LilvInstance* instance, const vantorel::SessionState& session)
{
    const auto* iface =
        static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    if (iface == nullptr)
        return false;

    struct Source
    {
        LV2_URID key, stringType;
        std::string text;
    } source{ host.urids.id (stateKeyUri), host.urids.id (LV2_ATOM__String),
              vantorel::encodeState (session).toBase64Encoding().toStdString() };

    const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                              uint32_t* flags) -> const void*
    {
        auto& s = *static_cast<Source*> (handle);
        // Any other key the plug-in asks for gets nullptr, meaning no value.
        if (key != s.key)
            return nullptr;
        *size = s.text.size() + 1;
        *type = s.stringType;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return s.text.c_str();
    };
    return iface->restore (lilv_instance_get_handle (instance), retrieve, &source,
                           LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features.get()) == LV2_STATE_SUCCESS;
}

State saveThroughLilv (Lv2Host& host, LilvInstance* instance)
{
    // Passing null directories means no file handling. The get_value callback reports no value for
    // any port, so the saved state carries only the properties the plug-in stores.
    return State (lilv_state_new_from_instance (
        host.plugin, instance, &host.urids.map, nullptr, nullptr, nullptr, nullptr,
        [] (const char*, void*, uint32_t* size, uint32_t* type) -> const void*
        {
            *size = 0;
            *type = 0;
            return nullptr;
        },
        nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features.get()));
}
} // namespace

TEST (HostBoundaryLv2, IsFoundUnderItsPublishedUriAndNoOther)
{
    Lv2Host host;
    // The world must list this URI and nothing else, which shows the scan saw only the built
    // bundle.
    EXPECT_EQ (host.pluginUris(), std::vector<std::string>{ pluginUri });
    ASSERT_NE (host.plugin, nullptr) << "not in " << Lv2Host::bundleParent();

    auto* name = lilv_plugin_get_name (host.plugin);
    ASSERT_NE (name, nullptr);
    EXPECT_STREQ (lilv_node_as_string (name), "Vantorel");
    lilv_node_free (name);

    // The maintainer's links are web and mail addresses, not files inside the bundle.
    auto* maintainer = lilv_plugin_get_author_homepage (host.plugin);
    ASSERT_NE (maintainer, nullptr);
    EXPECT_STREQ (lilv_node_as_uri (maintainer), "https://corvale.example");
    lilv_node_free (maintainer);
    auto* email = lilv_plugin_get_author_email (host.plugin);
    ASSERT_NE (email, nullptr);
    EXPECT_STREQ (lilv_node_as_uri (email), "mailto:support@corvale.example");
    lilv_node_free (email);

    // Ports are connected after instantiation but the instance is never activated in this test;
    // the deleter deactivates it anyway.
    auto instance = instantiate (host);
    ASSERT_NE (instance, nullptr);
    ConnectedPorts ports (host, instance.get());
    EXPECT_EQ (ports.audioIns.size(), 2u);
    EXPECT_EQ (ports.audioOuts.size(), 2u);
}

TEST (HostBoundaryLv2, PassesAudioBitForBitAtSeveralBlockSizes)
{
    Lv2Host host;
    ASSERT_NE (host.plugin, nullptr);
    // A fixed seed makes the noise the same on every run.
    std::mt19937 random (20260105);

    // The first pass writes to separate output buffers. The second connects each output to its
    // input buffer, which LV2 allows unless a port forbids it.
    for (const bool inPlace : { false, true })
    {
        auto instance = instantiate (host);
        ASSERT_NE (instance, nullptr);
        ConnectedPorts ports (host, instance.get());
        ASSERT_EQ (ports.audioIns.size(), 2u);
        ASSERT_EQ (ports.audioOuts.size(), ports.audioIns.size());
        // Activated once, before the first run; the block size then changes freely between runs,
        // up to maxBlockLength.
        lilv_instance_activate (instance.get());

        std::vector<std::vector<float>> ins (2, std::vector<float> (maxBlockLength)),
            outs (2, std::vector<float> (maxBlockLength));

        // The sizes include 1, odd lengths and the maximum, and then shrink again after the
        // maximum.
        for (const int blockSize : { 1, 2, 17, 64, 333, 512, maxBlockLength, 128, 7 })
        {
            std::vector<std::vector<float>> expected;
            for (size_t ch = 0; ch < ins.size(); ++ch)
            {
                expected.push_back (noise (random, blockSize));
                std::copy (expected.back().begin(), expected.back().end(), ins[ch].begin());
                std::fill (outs[ch].begin(), outs[ch].end(), 12345.0f); // anything not written shows
                // Ports are reconnected for every block even though the buffers do not move.
                lilv_instance_connect_port (instance.get(), ports.audioIns[ch], ins[ch].data());
                lilv_instance_connect_port (instance.get(), ports.audioOuts[ch],
                                            inPlace ? ins[ch].data() : outs[ch].data());
            }
            // Without this reset, a previous run's output events would shrink the capacity offered
            // to the next run.
            ports.resetAtoms (host.urids);

            lilv_instance_run (instance.get(), (uint32_t) blockSize);

            for (size_t ch = 0; ch < ins.size(); ++ch)
            {
                const auto& written = inPlace ? ins[ch] : outs[ch];
                const std::vector<float> got (written.begin(), written.begin() + blockSize);
                EXPECT_TRUE (sameBits (got, expected[ch]))
                    << "channel " << ch << ", block of " << blockSize << (inPlace ? ", in place" : ", separate");
                // Only separate buffers can show a write past the block, and only when the block
                // is shorter than the buffer.
                if (! inPlace && blockSize < maxBlockLength)
                {
                    EXPECT_EQ (outs[ch][(size_t) blockSize], 12345.0f) << "wrote past the block of " << blockSize;
                }
            }
        }
    }
}

TEST (HostBoundaryLv2, StateSurvivesSaveAndRestoreThroughLilv)
{
    Lv2Host host;
    ASSERT_NE (host.plugin, nullptr);

    vantorel::SessionState session;
    session.sessionFileName = "Song.als";
    session.autoNotarizeEnabled = true;
    session.lastKnownModificationTimeMs = 1767225600123;
    session.notarizationCount = 7;
    session.accountIds = { "acct-one", "acct-two" };
    session.isAccountConnected = true;
    session.sessionPairingId = "pair-42";
    session.sessionPairingCode = "391204";
    session.corvaleSessionId = "K7M2QX";

    auto first = instantiate (host);
    ASSERT_NE (first, nullptr);
    ConnectedPorts firstPorts (host, first.get());
    // A direct round trip through the state interface must give back the same session before lilv
    // is involved.
    ASSERT_TRUE (giveSession (host, first.get(), session));
    ASSERT_EQ (storedSession (host, first.get()), std::optional (session));

    const auto saved = saveThroughLilv (host, first.get());
    ASSERT_NE (saved, nullptr);
    // Exactly one property is expected, the state string, because the port callback in
    // saveThroughLilv contributes no values.
    EXPECT_EQ (lilv_state_get_num_properties (saved.get()), 1u);
    // The saved LilvState stays usable after its instance is freed.
    first.reset();

    // A fresh instance starts empty; restoring the saved state brings the whole session back.
    auto second = instantiate (host);
    ASSERT_NE (second, nullptr);
    ConnectedPorts secondPorts (host, second.get());
    const auto fresh = storedSession (host, second.get());
    ASSERT_TRUE (fresh.has_value());
    // A new instance must not already hold the session, or the restore below would prove nothing.
    EXPECT_NE (*fresh, session);
    const auto freshState = saveThroughLilv (host, second.get());
    EXPECT_FALSE (lilv_state_equals (freshState.get(), saved.get()));

    // With a null set_value, only the plug-in's own state is restored and no port values are set.
    lilv_state_restore (saved.get(), second.get(), nullptr, nullptr, 0, host.features.get());
    EXPECT_EQ (storedSession (host, second.get()), std::optional (session));
    const auto again = saveThroughLilv (host, second.get());
    ASSERT_NE (again, nullptr);
    // Saving again after the restore must reproduce the state saved from the first instance.
    EXPECT_TRUE (lilv_state_equals (again.get(), saved.get()));
}
