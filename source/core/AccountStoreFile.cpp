/*
 * Coordinates instances over accounts.json through a lock file beside it, which StoreLock holds
 * for the span of each load or save. load reads accounts.json, or wallets.json when the first is
 * missing, and keeps what accounts.json held as baseContent. save builds this instance's content,
 * re-reads the file, merges against baseContent and replaces the file through a temporary one.
 * baseContent is the state the two calls share. It changes only on load and after a successful
 * write, so a failed save keeps every change for the next one. An unreadable file is logged, then
 * moved aside before anything is written.
 */
#include "core/AccountStoreFile.h"
#include "core/JsonText.h"

#include "core/LocalLog.h"

#include <mutex>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace vantorel
{
namespace
{
/** Holds the store's lock file exclusively: flock on Linux and macOS, LockFileEx on Windows. Both lock per
    open file, so two holders in one process exclude each other too; the mutex keeps them from spinning. */
class StoreLock
{
public:
    // The process-wide mutex is taken first, in the initialiser, so threads of one process queue
    // there and only one at a time polls the file lock. The file lock is tried without blocking
    // every 5 ms until lockWaitMs has passed. On timeout or when the file cannot be opened, held
    // stays false and the caller decides what to do.
    explicit StoreLock (const juce::File& lockFile)
        : inProcess (mutex())
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) AccountStoreFile::lockWaitMs;
#if defined(_WIN32)
        handle = CreateFileW (lockFile.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return;
        for (;;)
        {
            OVERLAPPED where{};
            // One byte at offset 0 is locked; nothing is ever written to the lock file.
            if (LockFileEx (handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where))
            {
                held = true;
                return;
            }
            if (juce::Time::getMillisecondCounter() > deadline)
                return;
            juce::Thread::sleep (5);
        }
#else
        // O_CLOEXEC keeps programs started from this process from inheriting the descriptor, and
        // with it the lock.
        descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return;
        for (;;)
        {
            if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
            {
                held = true;
                return;
            }
            // Any error other than contention or an interruption gives up at once, without waiting
            // for the deadline.
            if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounter() > deadline)
                return;
            juce::Thread::sleep (5);
        }
#endif
    }

    // The body releases the file lock. The mutex member is released only after the body, so
    // another thread of this process never finds the file still locked by this one.
    ~StoreLock()
    {
#if defined(_WIN32)
        if (handle != INVALID_HANDLE_VALUE)
        {
            if (held)
            {
                OVERLAPPED where{};
                UnlockFileEx (handle, 0, 1, 0, &where);
            }
            CloseHandle (handle);
        }
#else
        if (descriptor >= 0)
            ::close (descriptor); // releases the lock
#endif
    }

    bool isHeld() const
    {
        return held;
    }

private:
    static std::mutex& mutex()
    {
        // A function-local static, created on first use and shared by every StoreLock.
        static std::mutex m;
        return m;
    }

    std::unique_lock<std::mutex> inProcess;
    bool held = false;
#if defined(_WIN32)
    HANDLE handle = INVALID_HANDLE_VALUE;
#else
    int descriptor = -1;
#endif

    JUCE_DECLARE_NON_COPYABLE (StoreLock)
};

juce::File lockFileFor (const juce::File& accountsJson)
{
    // The lock file is a dot-prefixed sibling, for example .accounts.json.lock beside
    // accounts.json.
    return accountsJson.getSiblingFile ("." + accountsJson.getFileName() + ".lock");
}

enum class FileState
{
    missing,
    read,
    unreadable
};

struct FileReading
{
    FileState state = FileState::missing;
    std::optional<LoadedAccountStore> store;
    juce::String problem;
};

// There are three outcomes. missing means no file and no store. read means a store, possibly
// empty. unreadable covers an oversized or unopenable file, bad JSON, and JSON whose top level is
// not an object.
FileReading readStoreFile (const juce::File& file)
{
    FileReading reading;
    if (! file.existsAsFile())
        return reading;

    reading.state = FileState::unreadable;
    const auto [bytes, problem] = readFileBytes (file, maxAccountStoreBytes);
    if (problem.isNotEmpty())
    {
        reading.problem = problem;
        return reading;
    }
    if (bytes.getSize() == 0)
    {
        reading.state = FileState::read; // an empty file holds nothing to lose
        reading.store = LoadedAccountStore();
        return reading;
    }

    auto parsed = readAccountStoreBytes (static_cast<const char*> (bytes.getData()), bytes.getSize());
    if (parsed.store.has_value())
    {
        reading.state = FileState::read;
        reading.store = std::move (parsed.store);
    }
    // The problem is copied either way and is empty after a successful read.
    reading.problem = parsed.problem;
    return reading;
}

/** Moves an unreadable store out of the way under a name of its own; the moved file, or none on failure. */
juce::File keepAside (const juce::File& file)
{
    // After the stamped name, up to 998 numbered suffixes are tried. When all are taken or the
    // move fails, the empty File reports the failure.
    const auto stem = file.getFileName() + ".unreadable-" + utcStamp (juce::Time::currentTimeMillis());
    auto kept = file.getSiblingFile (stem);
    for (int n = 2; kept.exists() && n < 1000; ++n)
        kept = file.getSiblingFile (stem + "-" + juce::String (n));
    if (kept.exists() || ! file.moveFileTo (kept))
        return {};
    return kept;
}
} // namespace

bool replaceFileAtomically (const juce::File& target, const juce::String& text)
{
    // The temporary sits beside the target, and its destructor removes it on any early return.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // The stream lives in its own block so it is flushed and closed before the temporary is
        // moved over the target.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

AccountStoreFile::AccountStoreFile (juce::File accountsJson)
    : accountsFile (std::move (accountsJson))
{
}

AccountStoreFile::Loaded AccountStoreFile::load()
{
    Loaded loaded;
    // baseContent is cleared first, so a load that finds nothing leaves an empty base for later
    // merges.
    baseContent = {};
    if (! accountsFile.getParentDirectory().isDirectory())
        return loaded; // nothing stored yet, and loading creates nothing

    StoreLock lock (lockFileFor (accountsFile));
    auto file = accountsFile;
    auto reading = readStoreFile (file);
    if (reading.state == FileState::missing)
    {
        // fromOlderFile is set whenever accounts.json is missing, even when wallets.json is
        // missing too and nothing is read.
        file = accountsFile.getSiblingFile ("wallets.json");
        reading = readStoreFile (file);
        loaded.fromOlderFile = true;
    }

    if (reading.state == FileState::unreadable)
        writeLocalLog (file.getFileName() + " (" + file.getFullPathName() + ") could not be read: " + reading.problem +
                       ". No accounts were loaded from it; it is kept, and set aside before the account store is "
                       "next written.");

    loaded.store = reading.store;
    // accounts.json as read is what later saves merge against; wallets.json's content is new to accounts.json.
    if (reading.store.has_value() && ! loaded.fromOlderFile)
        baseContent = storedContent (*reading.store);
    return loaded;
}

bool AccountStoreFile::save (const AccountCollections& collections)
{
    // mine is computed before the lock is taken, from baseContent as last read or written, so the
    // lock covers only the file work.
    const auto mine = storedContent (collections, baseContent);

    accountsFile.getParentDirectory().createDirectory();
    StoreLock lock (lockFileFor (accountsFile));
    // A lock that was not obtained does not stop the save; only the log line records it.
    if (! lock.isHeld())
        writeLocalLog (accountsFile.getFileName() + " could not be locked within " + juce::String (lockWaitMs) +
                       " ms; it is written without the lock.");

    auto reading = readStoreFile (accountsFile);
    if (reading.state == FileState::unreadable)
    {
        const auto kept = keepAside (accountsFile);
        if (kept == juce::File())
        {
            writeLocalLog (accountsFile.getFileName() + " (" + accountsFile.getFullPathName() +
                           ") could not be read (" + reading.problem +
                           ") nor moved aside; it was left as it is and the accounts were not saved.");
            return false;
        }
        writeLocalLog (accountsFile.getFileName() + " (" + accountsFile.getFullPathName() +
                       ") could not be read: " + reading.problem + ". It was kept as " + kept.getFileName() +
                       " and a new account store was written beside it.");
        // The reading is reset to missing with no store, so the disk content below falls back to
        // baseContent.
        reading = {};
    }

    // A store that was set aside or has vanished tells nothing of other instances' changes: the accounts this
    // instance holds are written whole rather than merged against an empty file.
    const auto disk = reading.store.has_value() ? storedContent (*reading.store) : baseContent;
    // With disk equal to baseContent, merged equals mine. Example: base [a], mine [a, b] and disk
    // [a, c] write [a, b, c].
    const auto merged = mergeAccountStore (baseContent, mine, disk);
    if (! replaceFileAtomically (accountsFile, accountStoreText (merged)))
    {
        writeLocalLog (accountsFile.getFileName() + " (" + accountsFile.getFullPathName() +
                       ") could not be written; the accounts are saved with the next change.");
        return false;
    }

    // The base becomes mine rather than merged. Entries taken from other instances in this write
    // stay outside the base, so later merges carry them from disk as theirs.
    baseContent = mine;
    return true;
}

} // namespace vantorel
