#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace corvale
{

struct StoreError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** The service's one SQLite connection (WAL mode), shared by its records and its log. Every value from a
    client is bound to a prepared statement. Statements run under lock(); a Transaction holds it throughout. */
class Database
{
public:
    explicit Database (const std::string& path);
    ~Database();

    Database (const Database&) = delete;
    Database& operator= (const Database&) = delete;

    class Statement
    {
    public:
        Statement (sqlite3* database, const char* sql);
        ~Statement();
        Statement (Statement&& other) noexcept;
        Statement (const Statement&) = delete;
        Statement& operator= (const Statement&) = delete;
        Statement& operator= (Statement&&) = delete;

        Statement& bind (int index, const std::string& value);
        Statement& bind (int index, std::string_view value);
        Statement& bind (int index, const char* value) { return bind (index, std::string_view (value)); }
        Statement& bind (int index, std::int64_t value);
        Statement& bind (int index, const std::optional<std::string>& value);
        Statement& bindBlob (int index, const void* data, std::size_t size);

        /** True while there is a row to read. */
        bool step();
        void run();
        void reset();

        std::string text (int column);
        std::string_view textView (int column); // valid until the next step
        std::optional<std::string> optionalText (int column);
        std::int64_t integer (int column);
        std::string_view blob (int column); // valid until the next step
        bool isNull (int column);

    private:
        void check (int rc);

        sqlite3* db;
        sqlite3_stmt* stmt = nullptr;
    };

    /** BEGIN IMMEDIATE ... COMMIT. A transaction opened inside another joins it: only the outermost commits,
        and one that ends without commit() makes the outermost roll back too. */
    class Transaction
    {
    public:
        explicit Transaction (Database& database);
        ~Transaction();
        Transaction (const Transaction&) = delete;
        Transaction& operator= (const Transaction&) = delete;

        void commit();

    private:
        Database& database;
        std::unique_lock<std::recursive_mutex> hold;
        bool outermost = false, committed = false;
    };

    Statement prepare (const char* sql);
    void exec (const char* sql);
    std::int64_t lastInsertId();
    int changes();

    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock (mutex); }

    /** Runs `f` with the raw connection under the lock (tools and tests that need plain SQL). */
    void withConnection (const std::function<void (sqlite3*)>& f);

private:
    sqlite3* db = nullptr;
    std::recursive_mutex mutex;
    int depth = 0;
    bool doomed = false;
};

} // namespace corvale
