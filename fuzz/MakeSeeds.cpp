// Writes the fuzz targets' seed corpora with the code's own writers: make_seeds <fuzz folder>.
#include "core/AccountStore.h"
#include "core/JsonText.h"
#include "core/SessionState.h"

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
// Creates the folder first so the file has somewhere to go; a seed already there under that name
// is replaced whole.
void write (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    folder.createDirectory();
    folder.getChildFile (name).replaceWithData (data, size);
}

void write (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    // Writes the text's UTF-8 bytes without the terminating zero.
    write (folder, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Builds a JSON array value from literal items, kept in order.
juce::var list (std::initializer_list<juce::var> items)
{
    juce::Array<juce::var> a;
    for (const auto& item : items)
        a.add (item);
    return a;
}

// Builds a JSON object value; the var takes over the new DynamicObject, and a repeated key keeps
// its last value.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        o->setProperty (key, value);
    return juce::var (o);
}
} // namespace

int main (int argc, char** argv)
{
    // Exits with 2 unless there is exactly one folder argument.
    if (argc != 2)
    {
        std::cerr << "usage: make_seeds <fuzz folder>\n";
        return 2;
    }
    // A relative argument is resolved against the working directory.
    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    // State blobs.
    {
        const auto folder = root.getChildFile ("state_blob/corpus");
        vantorel::SessionState s;
        // The first seed is a SessionState left at its defaults.
        write (folder, "default", encodeState (s).getData(), encodeState (s).getSize());
        s.selectedFilePath = "/Users/me/Music/Song Project/Song, take 2.als";
        s.sessionFileName = "Song, take 2.als";
        s.autoNotarizeEnabled = true;
        s.isFileAttached = true;
        // Edge values: a negative time, and an empty id between two others in the account list.
        s.lastKnownModificationTimeMs = -1234567890123;
        s.notarizationCount = 7;
        s.accountIds = { "acc-1", "", "acc-2" };
        s.isAccountConnected = true;
        s.sessionPairingId = "p-1";
        s.sessionPairingCode = "ABC234";
        s.corvaleSessionId = "QWERTY";
        auto blob = encodeState (s);
        write (folder, "full", blob.getData(), blob.getSize());
        // A path with quotes, an ampersand, angle brackets, an apostrophe, multi-byte UTF-8
        // sequences and a line break: characters an encoder has to escape.
        s.selectedFilePath = juce::String::fromUTF8 ("/tmp/a \"q\" & <odd> 'n' \xc3\xa9 \xf0\x9f\x8e\xb5\n.als");
        blob = encodeState (s);
        write (folder, "escaped", blob.getData(), blob.getSize());
    }

    // Account stores: the writer's text, and the older key names.
    {
        const auto folder = root.getChildFile ("account_store/corpus");
        vantorel::AccountCollections c;
        // Empty collections give the writer's text for an empty store.
        write (folder, "empty.json", vantorel::buildAccountStoreText (c));
        c.accountIds = { "acc-1", "acc-2" };
        // acc-3 is saved and an owner but missing from accountIds, so the seed lists do not all
        // agree.
        c.explicitlySavedAccounts = { "acc-1", "acc-3" };
        c.primaryAccounts = { "acc-1" };
        c.ownerAccounts = { "acc-1", "acc-3" };
        c.accountAliases = { { "acc-1", juce::String::fromUTF8 ("DJ \xf0\x9f\x8e\xb5") }, { "acc-3", "Bass" } };
        c.accountDisplayNames = { { "acc-1", juce::String::fromUTF8 ("Jos\xc3\xa9") } };
        write (folder, "accounts.json", vantorel::buildAccountStoreText (c));
        // The wallet store is written with the general JSON writer under the older key names, not
        // with the store writer.
        write (folder, "wallets.json",
               vantorel::writeJson (object ({ { "wallets", list ({ "w1", "w2" }) },
                                              { "primaryWallets", list ({ "w1" }) },
                                              { "ownerWallets", list ({ "w2" }) } })));
    }

    // Settings.
    {
        const auto folder = root.getChildFile ("settings/corpus");
        write (folder, "settings.json",
               vantorel::writeJson (object ({ { "serviceUrl", "https://corvale.example/" } })));
        // An address of the wrong type beside an extra empty member.
        write (folder, "other.json", vantorel::writeJson (object ({ { "serviceUrl", 5 }, { "x", juce::var() } })));
    }

    // Service answers: one of each shape the parsers read.
    {
        const auto folder = root.getChildFile ("service_answers/corpus");
        const auto account = object ({ { "accountId", "acc-1" },
                                       { "role", "owner" },
                                       { "alias", juce::String::fromUTF8 ("DJ \xf0\x9f\x8e\xb5") },
                                       { "displayName", "Ann" },
                                       { "contributorRoles", list ({ "primary", "owner" }) } });
        // Each answer is named after the parser it is shaped for; the failure one adds a tiny
        // fraction and 2^40 = 1099511627776, past the 32-bit range.
        const std::vector<std::pair<const char*, juce::var>> answers{
            { "upload", object ({ { "success", true }, { "fileKey", "uploads/k-1" } }) },
            { "notarize", object ({ { "success", true }, { "fingerprintHash", "ab12cd" }, { "count", 3 } }) },
            { "pair-initiate",
              object ({ { "success", true }, { "pairingId", "p-1" }, { "qrCodeUrl", "http://x/q.png" } }) },
            { "pair-status", object ({ { "success", true },
                                       { "status", "completed" },
                                       { "accountId", "acc-1" },
                                       { "alias", "a" },
                                       { "displayName", "d" } }) },
            { "contributors", object ({ { "success", true }, { "accounts", list ({ account }) } }) },
            { "names",
              object ({ { "accountInfo",
                          object ({ { "acc-1", object ({ { "alias", "a" }, { "displayName", "d" } }) } }) } }) },
            { "failure", object ({ { "success", false },
                                   {
                                       "error",
                                       "no",
                                   },
                                   { "n", 1.5e-7 },
                                   { "big", (juce::int64) 1 << 40 } }) },
        };
        for (const auto& [name, value] : answers)
        {
            write (folder, juce::String (name) + ".json", vantorel::writeJson (value));
            // Each answer is written a second time in the form writeJson gives with its flag set,
            // the same form the answers target writes back.
            write (folder, juce::String (name) + "-line.json", vantorel::writeJson (value, true));
        }
    }

    // PNG answers from JUCE's writer.
    {
        const auto folder = root.getChildFile ("png_answer/corpus");
        // Each of three pixel formats goes into both a PNG and a JPEG, because the decoder picks
        // by the first bytes. Each image is 5 by 3 and cleared, with a half-transparent red pixel
        // and a white one in the bottom-right corner.
        for (const auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
        {
            juce::Image image (format, 5, 3, true);
            image.setPixelAt (1, 1, juce::Colours::red.withAlpha (0.5f));
            image.setPixelAt (4, 2, juce::Colours::white);
            juce::MemoryOutputStream out;
            juce::PNGImageFormat().writeImageToStream (image, out);
            // The file name carries the format's numeric enum value.
            write (folder, "image-" + juce::String ((int) format) + ".png", out.getData(), out.getDataSize());

            juce::MemoryOutputStream jpeg;
            juce::JPEGImageFormat().writeImageToStream (image, jpeg);
            write (folder, "image-" + juce::String ((int) format) + ".jpg", jpeg.getData(), jpeg.getDataSize());
        }

        // JUCE writes no GIF: the smallest whole one, one transparent pixel.
        static const unsigned char gif[] = { 'G',  'I', 'F', '8', '9', 'a',  1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff,
                                             0xff, 0,   0,   0,   '!', 0xf9, 4, 1, 0, 0, 0,    0, 0, ',',  0,
                                             0,    0,   0,   1,   0,   1,    0, 0, 2, 2, 'D',  1, 0, ';' };
        write (folder, "pixel.gif", gif, sizeof (gif));
    }

    // Receipt names: the session's name, a line break, one receipt file's name.
    {
        const auto folder = root.getChildFile ("receipt_names/corpus");
        int n = 0;
        // Six cases: a plain name, a comma and spaces, a session name that itself contains _zint,
        // a non-numeric number, a receipt of another session, and glob and bracket characters. The
        // files are numbered names-1 to names-6.
        for (const auto* text : { "Song\nSong_zint3_drevo.json", "Song, take 2\nSong, take 2_zint5_drevo.json",
                                  "My_zint_mix\nMy_zint_mix_zint3_drevo.json", "Song\nSong_zintX_drevo.json",
                                  "Song\nOther_zint9_drevo.json", "S;o[n]g*?\nS;o[n]g*?_zint12_drevo.json" })
            write (folder, "names-" + juce::String (++n), juce::String (text));
        // A session named in Latin-1, as folders copied from older systems hold them.
        static const char latin1[] = "Caf\xe9 Mix\nCaf\xe9 Mix_zint2_drevo.json";
        // Subtracting one drops the literal's terminating zero, so only the name bytes are
        // written.
        write (folder, "names-latin1", latin1, sizeof (latin1) - 1);
    }
    return 0;
}
