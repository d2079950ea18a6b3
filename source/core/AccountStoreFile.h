#pragma once

#include "core/AccountStore.h"

namespace vantorel
{

/** The store as several instances, in one process or many, share it. Every read and write of accounts.json
    happens under an inter-process lock (a lock file beside it); a save re-reads the file and merges this
    instance's own changes into it (see mergeAccountStore) before replacing it atomically. A file that
    cannot be read is logged and, before anything is written, moved aside as
    accounts.json.unreadable-<UTC time>, never overwritten. */
class AccountStoreFile
{
public:
    explicit AccountStoreFile (juce::File accountsJson);

    struct Loaded
    {
        std::optional<LoadedAccountStore> store; ///< nothing when no file could be read
        bool fromOlderFile = false;              ///< read from wallets.json beside it
    };

    /** Reads accounts.json, else wallets.json, and takes what was read as the base of later merges. */
    Loaded load();

    /** Writes this instance's collections, merged with what the file holds now. False when nothing could be
        written (logged); the next save tries again with every change since the last good one. */
    bool save (const AccountCollections& collections);

    /** How long a save waits for another process's save before it goes ahead without the lock. */
    static constexpr int lockWaitMs = 3000;

private:
    juce::File accountsFile;
    AccountStoreContent baseContent;
};

/** Replaces a file's contents with `text` through a temporary file beside it that is renamed over the target
    once it is written whole; false (target untouched) when any step fails. */
bool replaceFileAtomically (const juce::File& target, const juce::String& text);

} // namespace vantorel
