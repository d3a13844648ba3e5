// data_sqlite.h: the SQLite side of the data benchmark (the yardstick).
//
// The table holds the eleven fields of a pair; its rowid (recno) is our
// record number, the names are stored blank-padded to 30 as in our records.
// Two partial indexes stand for our two keys, each ordered by the rowid
// after the key so that equal keys follow in record-number order:
//   by_name1 (upper(name1), recno, every other column)
//            WHERE rtrim(name1) <> ''                   -- DIS:BY_NAME1
//   by_dist  (dist) WHERE dist <> 0                     -- DIS:BY_DIST
// by_name1 covers the whole record, as our name key carries a copy of it,
// so that reads by name need no look-up in the table.
// Every write is its own transaction (autocommit), as each of our ADD, PUT
// and DELETE stands alone. The connection holds an exclusive lock for the
// whole run (locking_mode=EXCLUSIVE), as our data file does; the journal mode
// is WAL unless BENCH_SQLITE_JOURNAL names another (e.g. DELETE). Durable:
// synchronous=FULL; not durable: synchronous=OFF. The page cache is as large
// as our two key files' caches (key_cache_kib in data_ours.h: 8 MiB, more
// while the list's reads run). The variant "sqlite_mmap" also reads the
// file through a memory map of up to 1 GiB (mmap_size).
//
// SQLite runs the row-value seek (upper(name1), rowid) >= (?, ?) as a full
// index scan, so a page from an anchor is two index seeks: the equal names
// from the anchor's rowid on, then the names beyond.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "bench/data_ours.h"
#include "bench/data_store.h"

namespace bench {

inline const char* sqlite_journal_mode() {
  const char* j = std::getenv("BENCH_SQLITE_JOURNAL");
  return j && *j ? j : "WAL";
}

class SqliteStore : public Store {
 public:
  explicit SqliteStore(bool mmap = false)
      : file_(mmap ? "dist_mmap.db" : "dist.db"), mmap_(mmap) {}
  ~SqliteStore() override { close(); }
  const char* name() const override { return mmap_ ? "sqlite_mmap" : "sqlite"; }

  void create() override;
  void open() override;
  void close() override;
  void set_durable(bool durable) override {
    exec(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  }
  void list_cache(bool on) override { cache(on); }
  void add(const Pair& p, uint32_t recno) override;
  void put_name1(uint32_t recno, const std::string& name1) override;
  void remove(uint32_t recno) override;
  void build() override { exec("REINDEX by_name1; REINDEX by_dist"); }
  void settle() override {
    for (sqlite3_stmt* s : st_)
      if (s) sqlite3_reset(s);  // no statement may hold a read open
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  int seek(const std::string& prefix, Row* out, int n) override;
  int page(const Row* anchor, bool forward, Row* out, int n) override;

  // Fails (exit 2) when a read statement sorts instead of walking by_name1.
  void check_plans();

 private:
  enum Stmt { kIns, kUpd, kDel, kFirstF, kEqF, kGtF, kGeF, kFirstB, kEqB, kLtB, kCount };
  void exec(const char* sql);
  void fail(const char* what);
  static const char* sql(Stmt s);
  sqlite3_stmt* reset(Stmt s);
  // Steps `s` and appends its rows to out[0..n), skipping anchor_recno.
  int collect(sqlite3_stmt* s, uint32_t skip, Row* out, int n);

  void cache(bool list) {
    exec(("PRAGMA cache_size=-" + std::to_string(key_cache_kib(list))).c_str());
  }

  std::string file_;
  bool mmap_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* st_[kCount] = {};
};

namespace sqlite_sql {
constexpr const char* kCols =
    "rowid, dist, lat1, lm1, lat2, lm2, lon1, lnm1, lon2, lnm2, name1, name2";
constexpr const char* kFwd = " ORDER BY upper(name1), rowid LIMIT ?3";
constexpr const char* kBwd = " ORDER BY upper(name1) DESC, rowid DESC LIMIT ?3";
constexpr const char* kEqFwd = " ORDER BY rowid LIMIT ?3";
constexpr const char* kEqBwd = " ORDER BY rowid DESC LIMIT ?3";
constexpr const char* kNamed = " FROM dist WHERE rtrim(name1) <> ''";
}  // namespace sqlite_sql

inline void SqliteStore::fail(const char* what) {
  std::fprintf(stderr, "sqlite: %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "");
  std::exit(2);
}

inline void SqliteStore::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, err ? err : "");
    std::exit(2);
  }
}

inline void SqliteStore::create() {
  for (const char* ext : {"", "-wal", "-journal"}) std::remove((file_ + ext).c_str());
  if (sqlite3_open(file_.c_str(), &db_) != SQLITE_OK) fail("open");
  exec("CREATE TABLE dist(recno INTEGER PRIMARY KEY, dist REAL, lat1 INT, lm1 INT,"
       " lat2 INT, lm2 INT, lon1 INT, lnm1 INT, lon2 INT, lnm2 INT, name1 TEXT, name2 TEXT)");
  exec("CREATE INDEX by_name1 ON dist(upper(name1), recno, dist, lat1, lm1, lat2, lm2,"
       " lon1, lnm1, lon2, lnm2, name1, name2) WHERE rtrim(name1) <> ''");
  exec("CREATE INDEX by_dist ON dist(dist) WHERE dist <> 0");
  close();
  open();
}

inline void SqliteStore::open() {
  if (!db_ && sqlite3_open(file_.c_str(), &db_) != SQLITE_OK) fail("open");
  exec("PRAGMA locking_mode=EXCLUSIVE");
  std::string j = std::string("PRAGMA journal_mode=") + sqlite_journal_mode();
  exec(j.c_str());
  cache(false);
  if (mmap_) exec("PRAGMA mmap_size=1073741824");
}

inline void SqliteStore::close() {
  for (auto*& s : st_) {
    sqlite3_finalize(s);
    s = nullptr;
  }
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

// Statements are prepared on first use, so that a cold start prepares only
// the one it runs.
inline const char* SqliteStore::sql(Stmt s) {
  using namespace sqlite_sql;
  static const std::string sel = std::string("SELECT ") + kCols + kNamed;
  static const std::string text[kCount] = {
      "INSERT INTO dist(rowid, dist, lat1, lm1, lat2, lm2, lon1, lnm1, lon2,"
      " lnm2, name1, name2) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
      "UPDATE dist SET name1 = ?2 WHERE rowid = ?1",
      "DELETE FROM dist WHERE rowid = ?1",
      sel + " AND ?1 IS NULL AND ?2 IS NULL" + kFwd,
      sel + " AND upper(name1) = ?1 AND rowid >= ?2" + kEqFwd,
      sel + " AND upper(name1) > ?1 AND ?2 IS NULL" + kFwd,
      sel + " AND upper(name1) >= ?1 AND ?2 IS NULL" + kFwd,
      sel + " AND ?1 IS NULL AND ?2 IS NULL" + kBwd,
      sel + " AND upper(name1) = ?1 AND rowid <= ?2" + kEqBwd,
      sel + " AND upper(name1) < ?1 AND ?2 IS NULL" + kBwd,
  };
  return text[s].c_str();
}

inline sqlite3_stmt* SqliteStore::reset(Stmt s) {
  if (!st_[s]) {
    if (sqlite3_prepare_v2(db_, sql(s), -1, &st_[s], nullptr) != SQLITE_OK) fail(sql(s));
    return st_[s];
  }
  sqlite3_reset(st_[s]);
  return st_[s];
}

inline void SqliteStore::add(const Pair& p, uint32_t recno) {
  sqlite3_stmt* s = reset(kIns);
  sqlite3_bind_int64(s, 1, recno);
  sqlite3_bind_double(s, 2, p.dist());
  const int ints[] = {p.lat1, p.lm1, p.lat2, p.lm2, p.lon1, p.lnm1, p.lon2, p.lnm2};
  for (int i = 0; i < 8; ++i) sqlite3_bind_int(s, 3 + i, ints[i]);
  sqlite3_bind_text(s, 11, p.name1.data(), kNameLen, SQLITE_STATIC);
  sqlite3_bind_text(s, 12, p.name2.data(), kNameLen, SQLITE_STATIC);
  if (sqlite3_step(s) != SQLITE_DONE) fail("insert");
}

inline void SqliteStore::put_name1(uint32_t recno, const std::string& name1) {
  sqlite3_stmt* s = reset(kUpd);
  sqlite3_bind_int64(s, 1, recno);
  sqlite3_bind_text(s, 2, name1.data(), kNameLen, SQLITE_STATIC);
  if (sqlite3_step(s) != SQLITE_DONE || sqlite3_changes(db_) != 1) fail("update");
}

inline void SqliteStore::remove(uint32_t recno) {
  sqlite3_stmt* s = reset(kDel);
  sqlite3_bind_int64(s, 1, recno);
  if (sqlite3_step(s) != SQLITE_DONE || sqlite3_changes(db_) != 1) fail("delete");
}

inline int SqliteStore::collect(sqlite3_stmt* s, uint32_t skip, Row* out, int n) {
  int got = 0;
  int rc;
  while (got < n && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    Row& r = out[got];
    r.recno = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
    // The whole record is fetched, as a read into our record buffer gives it.
    volatile double d = sqlite3_column_double(s, 1);
    volatile int sum = 0;
    for (int c = 2; c <= 9; ++c) sum = sum + sqlite3_column_int(s, c);
    (void)d;
    const unsigned char* n1 = sqlite3_column_text(s, 10);
    (void)sqlite3_column_text(s, 11);
    int len = sqlite3_column_bytes(s, 10);
    std::memset(r.key, ' ', kNameLen);
    std::memcpy(r.key, n1, static_cast<size_t>(len < kNameLen ? len : kNameLen));
    fold_key(r.key);
    if (r.recno != skip) ++got;
  }
  return got;
}

inline int SqliteStore::seek(const std::string& prefix, Row* out, int n) {
  std::string key = fold(prefix);
  sqlite3_stmt* s = reset(kGeF);
  sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_int(s, 3, n);
  return collect(s, 0, out, n);
}

inline int SqliteStore::page(const Row* anchor, bool forward, Row* out, int n) {
  if (!anchor) {
    sqlite3_stmt* s = reset(forward ? kFirstF : kFirstB);
    sqlite3_bind_int(s, 3, n);
    return collect(s, 0, out, n);
  }
  sqlite3_stmt* eq = reset(forward ? kEqF : kEqB);
  sqlite3_bind_text(eq, 1, anchor->key, kNameLen, SQLITE_STATIC);
  sqlite3_bind_int64(eq, 2, anchor->recno);
  sqlite3_bind_int(eq, 3, n + 1);
  int got = collect(eq, anchor->recno, out, n);
  if (got == n) return got;
  sqlite3_stmt* beyond = reset(forward ? kGtF : kLtB);
  sqlite3_bind_text(beyond, 1, anchor->key, kNameLen, SQLITE_STATIC);
  sqlite3_bind_int(beyond, 3, n - got);
  return got + collect(beyond, 0, out + got, n - got);
}

inline void SqliteStore::check_plans() {
  for (int i = kFirstF; i < kCount; ++i) {
    std::string q = std::string("EXPLAIN QUERY PLAN ") + sql(static_cast<Stmt>(i));
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, q.c_str(), -1, &s, nullptr) != SQLITE_OK) fail("plan");
    std::string plan;
    while (sqlite3_step(s) == SQLITE_ROW)
      plan += reinterpret_cast<const char*>(sqlite3_column_text(s, 3)) + std::string("; ");
    sqlite3_finalize(s);
    if (plan.find("by_name1") == std::string::npos || plan.find("TEMP B-TREE") != std::string::npos) {
      std::fprintf(stderr, "sqlite plan does not walk by_name1: %s\n  %s\n", q.c_str(), plan.c_str());
      std::exit(2);
    }
  }
}

}  // namespace bench
