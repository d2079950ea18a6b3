/*
 * Wraps the service's single SQLite connection. Statement prepares its SQL on construction, copies
 * each bound value into SQLite and finalizes on destruction; SQLite failures surface as StoreError
 * with the connection's message. Transaction holds the recursive mutex for its whole life and
 * counts nesting in depth, so only the outermost level issues BEGIN IMMEDIATE and COMMIT or
 * ROLLBACK, and an inner level ending uncommitted sets the shared doomed flag.
 */
#include "Database.h"

#include <sqlite3.h>

namespace corvale
{

Database::Statement::Statement (sqlite3* database, const char* sql)
    : db (database)
{
    // Throwing here means the destructor never runs for this object.
    if (sqlite3_prepare_v2 (db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        throw StoreError (std::string ("prepare failed: ") + sqlite3_errmsg (db));
}

Database::Statement::~Statement()
{
    sqlite3_finalize (stmt);
}

Database::Statement::Statement (Statement&& other) noexcept
    : db (other.db)
    , stmt (other.stmt)
{
    // Clearing the source's handle stops its destructor from finalizing the same statement a
    // second time; finalizing a null handle does nothing.
    other.stmt = nullptr;
}

void Database::Statement::check (int rc)
{
    if (rc != SQLITE_OK)
        throw StoreError (std::string ("bind failed: ") + sqlite3_errmsg (db));
}

Database::Statement& Database::Statement::bind (int index, const std::string& value)
{
    return bind (index, std::string_view (value));
}

Database::Statement& Database::Statement::bind (int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view may refer to a temporary
    // that dies right after this call.
    check (sqlite3_bind_text (stmt, index, value.data(), int (value.size()), SQLITE_TRANSIENT));
    return *this;
}

Database::Statement& Database::Statement::bind (int index, std::int64_t value)
{
    check (sqlite3_bind_int64 (stmt, index, value));
    return *this;
}

Database::Statement& Database::Statement::bind (int index, const std::optional<std::string>& value)
{
    if (value)
        return bind (index, *value);
    check (sqlite3_bind_null (stmt, index));
    return *this;
}

Database::Statement& Database::Statement::bindBlob (int index, const void* data, std::size_t size)
{
    check (sqlite3_bind_blob (stmt, index, data, int (size), SQLITE_TRANSIENT));
    return *this;
}

bool Database::Statement::step()
{
    const auto rc = sqlite3_step (stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any other result is an error, including SQLITE_BUSY once the five-second busy timeout has
    // run out.
    throw StoreError (std::string ("step failed: ") + sqlite3_errmsg (db));
}

void Database::Statement::run()
{
    while (step())
    {
    }
}

void Database::Statement::reset()
{
    sqlite3_reset (stmt);
    // Clearing after the reset means a reused statement starts with every parameter NULL instead
    // of the previous values.
    sqlite3_clear_bindings (stmt);
}

std::string Database::Statement::text (int column)
{
    return std::string (textView (column));
}

std::string_view Database::Statement::textView (int column)
{
    const auto* p = sqlite3_column_text (stmt, column);
    // The byte count is read after the text because fetching the text may convert the value; a
    // NULL column gives an empty view.
    const auto n = sqlite3_column_bytes (stmt, column);
    return p ? std::string_view (reinterpret_cast<const char*> (p), std::size_t (n)) : std::string_view();
}

std::optional<std::string> Database::Statement::optionalText (int column)
{
    if (isNull (column))
        return std::nullopt;
    return text (column);
}

std::int64_t Database::Statement::integer (int column)
{
    return sqlite3_column_int64 (stmt, column);
}

std::string_view Database::Statement::blob (int column)
{
    const auto* p = sqlite3_column_blob (stmt, column);
    const auto n = sqlite3_column_bytes (stmt, column);
    return p ? std::string_view (static_cast<const char*> (p), std::size_t (n)) : std::string_view();
}

bool Database::Statement::isNull (int column)
{
    return sqlite3_column_type (stmt, column) == SQLITE_NULL;
}

//==============================================================================================
Database::Transaction::Transaction (Database& d)
    : database (d)
    , hold (d.mutex)
{
    // The constructor's hold already owns the mutex, and being recursive it lets the same thread
    // nest. Only the first level opens a transaction, and doomed is cleared so an earlier failure
    // cannot spoil this one.
    if (database.depth == 0)
    {
        database.exec ("BEGIN IMMEDIATE");
        database.doomed = false;
        outermost = true;
    }
    ++database.depth;
}

Database::Transaction::~Transaction()
{
    --database.depth;
    // An uncommitted outermost level rolls back, ignoring the result since a destructor must not
    // throw; an inner one only dooms the whole. A commit() that threw leaves committed false, so
    // the rollback still happens.
    if (! committed)
    {
        if (outermost)
            sqlite3_exec (database.db, "ROLLBACK", nullptr, nullptr, nullptr);
        else
            database.doomed = true;
    }
}

void Database::Transaction::commit()
{
    if (outermost)
    {
        // Inner levels commit nothing; the outermost refuses to commit once any inner level ended
        // without commit, and its destructor then rolls back.
        if (database.doomed)
            throw StoreError ("a step of the transaction failed");
        database.exec ("COMMIT");
    }
    committed = true;
}

//==============================================================================================
Database::Database (const std::string& path)
{
    const auto rc = sqlite3_open_v2 (path.c_str(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK)
    {
        const std::string message = db ? sqlite3_errmsg (db) : "out of memory";
        sqlite3_close (db);
        db = nullptr;
        throw StoreError ("cannot open database " + path + ": " + message);
    }
    try
    {
        sqlite3_busy_timeout (db, 5000);
        exec ("PRAGMA journal_mode=WAL");
        // WAL with NORMAL stays consistent through a crash; at worst the last commits are lost.
        exec ("PRAGMA synchronous=NORMAL");
        exec ("PRAGMA foreign_keys=ON");
        // Read through a mapping rather than a system call per page: the start-up check reads the whole log.
        exec ("PRAGMA mmap_size=4294967296");
    }
    catch (...)
    {
        // A throwing constructor skips the destructor, so the connection is closed here before
        // rethrowing.
        sqlite3_close (db);
        db = nullptr;
        throw;
    }
}

Database::~Database()
{
    sqlite3_close (db);
}

Database::Statement Database::prepare (const char* sql)
{
    // Takes no lock itself; callers hold lock() or a Transaction while the statement runs.
    return Statement (db, sql);
}

void Database::exec (const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec (db, sql, nullptr, nullptr, &error) != SQLITE_OK)
    {
        const std::string message = error ? error : "unknown error";
        sqlite3_free (error);
        throw StoreError (message);
    }
}

std::int64_t Database::lastInsertId()
{
    // Both this and changes() describe the shared connection, so they mean something only under
    // the same lock as the statement they follow.
    return sqlite3_last_insert_rowid (db);
}

int Database::changes()
{
    return sqlite3_changes (db);
}

void Database::withConnection (const std::function<void (sqlite3*)>& f)
{
    std::lock_guard hold (mutex);
    f (db);
}

} // namespace corvale
