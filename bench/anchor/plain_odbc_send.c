/*
 * The anchor of the send benchmark: one part's statements in a plain loop,
 * straight on the ODBC API, against the PostgreSQL stand-in databases.
 *
 * Each thread opens a platform and a gateway connection (autocommit, UTF8
 * client encoding: the texts pass from fetch to insert as they came),
 * prepares its six statements once, binds their parameters and result
 * columns once, and then loops: fetch a batch of
 * waiting messages with one block fetch, and per row draw a send serial
 * and a content id, insert the recipient and the text, archive the part.
 * A thread ends when a fetch finds nothing. The statements and values are
 * those a send worker sends for single-part messages of carrier 0 with no
 * advert.
 *
 *   plain_odbc_send PLATFORM GATEWAY THREADS STAGGER_MS MESSAGES CHANNEL
 *                   FETCH_COUNT CLIENT_IP SEGMENTS USER PRODUCT SOURCE BRANCH
 *
 * Thread k (0-based) starts STAGGER_MS * k after the first. Prints one line
 * of JSON: seconds from the first thread's start to the first archived
 * part, to the last thread's start (and the parts written by then) and to
 * the MESSAGES-th archived part.
 */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <sql.h>
#include <sqlext.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* This bounds FETCH_COUNT, since each fetched column has exactly this many slots. Raising it grows
   each thread's Loop by about 8 KB per row, nearly all of it content. */
#define MAX_ROWS 1000
/* These lengths include the terminating zero. Each one is both the width of an array row and the
   buffer length given to SQLBindCol, and the two must stay equal. */
#define SERIAL_LEN 24
#define MOBILE_LEN 104
#define CONTENT_LEN 8004
#define DATE_LEN 24
#define FLAG_LEN 8
#define MARK_LEN 84

/* Filled by main before the first thread starts and only read afterwards, so the threads share it
   without a lock. The pointers refer to argv, which lasts as long as the process. */
struct Settings {
  const char* platform;
  const char* gateway;
  int threads;
  int stagger_ms;
  long messages;
  char channel[16];
  int fetch_count;
  const char* client_ip;
  const char* segments;
  const char* user;
  int product;
  const char* source;
  const char* branch;
  char valid_from[DATE_LEN];  /* today, 00:00:00 */
  char valid_to[DATE_LEN];    /* three days on, 23:59:59 */
};

static struct Settings settings;
static SQLHENV env;
/* Zero point for Seconds, set once before the first thread is created. */
static struct timespec started;
/* Counts texts inserted at the gateway. MovePart raises it before archiving, so it runs ahead of
   parts_archived by the parts in between. */
static atomic_long parts_written;
static atomic_long parts_archived;
/* Both times stay at -1, and are printed so, when the archived part they wait for is never
   reached. */
static _Atomic double first_archive_s = -1;
static _Atomic double last_archive_s = -1;
static atomic_int failed;

static double Seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  /* The nanosecond difference may be negative and the sum still holds: from 5.9 s to 7.1 s gives 2
     - 0.8 = 1.2. */
  return (double)(now.tv_sec - started.tv_sec) + (now.tv_nsec - started.tv_nsec) / 1e9;
}

/* Prints the first diagnostic record and ends the whole process with status 2, other threads
   included, so a failed run prints no JSON line. The zeroed buffers keep the message printable
   when the handle has no record. */
static void Die(SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  SQLCHAR state[6] = {0}, text[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
  fprintf(stderr, "plain_odbc_send: %s: [%s] %s\n", what, (char*)state, (char*)text);
  atomic_store(&failed, 1);
  exit(2);
}

/* Success with info passes. SQL_NO_DATA does not, so a caller for which "no row" is normal must
   test for it first. */
static void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (!SQL_SUCCEEDED(rc)) Die(type, handle, what);
}

static SQLHDBC Connect(const char* cs) {
  SQLHDBC dbc;
  /* A failed allocation leaves its diagnostics on the parent handle, which is why env is passed
     here and dbc in the next check. */
  Check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "allocating a connection");
  /* Autocommit is the ODBC default for a new connection, so nothing sets it and every statement
     commits on its own. */
  Check(SQLDriverConnect(dbc, NULL, (SQLCHAR*)cs, SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT),
        SQL_HANDLE_DBC, dbc, "connecting");
  SQLHSTMT st;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_HANDLE_DBC, dbc, "allocating");
  Check(SQLExecDirect(st, (SQLCHAR*)"set client_encoding to 'UTF8'", SQL_NTS), SQL_HANDLE_STMT, st,
        "setting the client encoding");
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return dbc;
}

static SQLHSTMT Prepare(SQLHDBC dbc, const char* sql) {
  SQLHSTMT st;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_HANDLE_DBC, dbc, "allocating");
  /* The SQL text doubles as the error label, so a failed prepare names its statement. */
  Check(SQLPrepare(st, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, st, sql);
  return st;
}

/* A text parameter of `size` characters bound to `buffer`. */
static void BindText(SQLHSTMT st, SQLUSMALLINT n, SQLULEN size, char* buffer, SQLLEN capacity,
                     SQLLEN* length) {
  /* The driver keeps the addresses of buffer and length and reads them at each SQLExecute. Both
     must outlive the statement, and a new value needs only a write into the buffer, no new
     binding. */
  Check(SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, size, 0, buffer,
                         capacity, length),
        SQL_HANDLE_STMT, st, "binding a parameter");
}

static void BindInt(SQLHSTMT st, SQLUSMALLINT n, SQLINTEGER* value) {
  /* With no length pointer the value is taken as not null, so an integer bound this way can never
     be sent as NULL. */
  Check(SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, value, 0, NULL),
        SQL_HANDLE_STMT, st, "binding a parameter");
}

static void Run(SQLHSTMT st, const char* what) {
  SQLRETURN rc = SQLExecute(st);
  /* ODBC 3 lets an execute answer SQL_NO_DATA when a statement touched no rows; that is accepted
     here and not treated as an error. */
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Die(SQL_HANDLE_STMT, st, what);
}

/* One thread's connections, statements and buffers. */
struct Loop {
  SQLHDBC platform, gateway;
  /* fetch, serial and archive belong to the platform connection; content_id, recipient and text
     belong to the gateway. */
  SQLHSTMT fetch, serial, content_id, recipient, text, archive;
  char thread_no[16];

  /* The fetched batch, column-wise. */
  SQLULEN rows;
  /* Row r of a column starts r times its width into the array: with SERIAL_LEN 24, row 2 of
     serialno is at byte 48. */
  char serialno[MAX_ROWS][SERIAL_LEN];
  char mobile[MAX_ROWS][MOBILE_LEN];
  char content[MAX_ROWS][CONTENT_LEN];
  char date_begin[MAX_ROWS][DATE_LEN];
  char date_end[MAX_ROWS][DATE_LEN];
  char advert[MAX_ROWS][FLAG_LEN];
  char mark[MAX_ROWS][MARK_LEN];
  /* One entry per row: the byte length of the value, or SQL_NULL_DATA (-1) for a null. */
  SQLLEN serialno_n[MAX_ROWS], mobile_n[MAX_ROWS], content_n[MAX_ROWS], date_begin_n[MAX_ROWS],
      date_end_n[MAX_ROWS], advert_n[MAX_ROWS], mark_n[MAX_ROWS];

  /* Parameter buffers. */
  char pipe[8], mms[8], specify[8];
  SQLINTEGER row_count;
  SQLLEN pipe_n, channel_n, ip_n, thread_n, segment_n, mms_n, specify_n;
  /* Result column of serial and third parameter of archive at once: the drawn value reaches the
     archive call without a copy. */
  char send_serial[SERIAL_LEN];
  SQLLEN send_serial_n;
  /* Shared in the same way: content_id fetches into it, and recipient and text send it, which ties
     both inserts to one id. */
  SQLINTEGER content_no;
  SQLLEN content_no_n;
  /* The parameters are bound to fixed addresses, so MovePart copies the current row out of the
     batch into these. */
  char part_mobile[MOBILE_LEN], part_content[CONTENT_LEN], from[DATE_LEN], to[DATE_LEN];
  SQLLEN part_mobile_n, part_content_n, from_n, to_n, source_n, branch_n;
  SQLINTEGER product;
  char del[8], part_serial[SERIAL_LEN], empty[4];
  SQLLEN del_n, part_serial_n, user_n, empty_n;
  SQLINTEGER order, zero, split_count;
};

static void BindFetch(struct Loop* l) {
  SQLHSTMT st = l->fetch;
  strcpy(l->pipe, "20");
  strcpy(l->mms, "0");
  strcpy(l->specify, "0");
  l->row_count = settings.fetch_count;
  l->mms_n = l->specify_n = 1;
  l->pipe_n = (SQLLEN)strlen(l->pipe);
  l->channel_n = (SQLLEN)strlen(settings.channel);
  l->ip_n = (SQLLEN)strlen(settings.client_ip);
  l->thread_n = (SQLLEN)strlen(l->thread_no);
  l->segment_n = (SQLLEN)strlen(settings.segments);
  BindText(st, 1, 10, l->pipe, sizeof l->pipe, &l->pipe_n);
  BindText(st, 2, 10, settings.channel, sizeof settings.channel, &l->channel_n);
  /* Bound straight to the shared setting. All threads may do so because input parameters are only
     read. */
  BindText(st, 3, 50, (char*)settings.client_ip, l->ip_n + 1, &l->ip_n);
  BindText(st, 4, 10, l->thread_no, sizeof l->thread_no, &l->thread_n);
  BindText(st, 5, 50, (char*)settings.segments, l->segment_n + 1, &l->segment_n);
  BindInt(st, 6, &l->row_count);
  BindText(st, 7, 10, l->mms, sizeof l->mms, &l->mms_n);
  BindText(st, 8, 10, l->specify, sizeof l->specify, &l->specify_n);

  Check(SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
        SQL_HANDLE_STMT, st, "column-wise binding");
  /* The attribute's value travels in the pointer argument itself, not behind it. One SQLFetch then
     fills up to this many rows. */
  Check(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)settings.fetch_count, 0),
        SQL_HANDLE_STMT, st, "the rowset size");
  /* Each SQLFetch stores here how many rows it delivered, which may be fewer than asked for;
     ThreadBody loops over that number. */
  Check(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &l->rows, 0), SQL_HANDLE_STMT, st,
        "the rows fetched");
  Check(SQLBindCol(st, 1, SQL_C_CHAR, l->serialno, SERIAL_LEN, l->serialno_n), SQL_HANDLE_STMT, st, "col");
  Check(SQLBindCol(st, 2, SQL_C_CHAR, l->mobile, MOBILE_LEN, l->mobile_n), SQL_HANDLE_STMT, st, "col");
  Check(SQLBindCol(st, 3, SQL_C_CHAR, l->content, CONTENT_LEN, l->content_n), SQL_HANDLE_STMT, st, "col");
  Check(SQLBindCol(st, 4, SQL_C_CHAR, l->date_begin, DATE_LEN, l->date_begin_n), SQL_HANDLE_STMT, st, "col");
  Check(SQLBindCol(st, 5, SQL_C_CHAR, l->date_end, DATE_LEN, l->date_end_n), SQL_HANDLE_STMT, st, "col");
  Check(SQLBindCol(st, 6, SQL_C_CHAR, l->advert, FLAG_LEN, l->advert_n), SQL_HANDLE_STMT, st, "col");
  Check(SQLBindCol(st, 7, SQL_C_CHAR, l->mark, MARK_LEN, l->mark_n), SQL_HANDLE_STMT, st, "col");
}

static void BindPart(struct Loop* l) {
  Check(SQLBindCol(l->serial, 1, SQL_C_CHAR, l->send_serial, SERIAL_LEN, &l->send_serial_n),
        SQL_HANDLE_STMT, l->serial, "col");
  Check(SQLBindCol(l->content_id, 1, SQL_C_SLONG, &l->content_no, 0, &l->content_no_n),
        SQL_HANDLE_STMT, l->content_id, "col");

  BindInt(l->recipient, 1, &l->content_no);
  BindText(l->recipient, 2, 50, l->part_mobile, MOBILE_LEN, &l->part_mobile_n);

  l->product = settings.product;
  l->source_n = (SQLLEN)strlen(settings.source);
  l->branch_n = (SQLLEN)strlen(settings.branch);
  BindInt(l->text, 1, &l->content_no);
  BindInt(l->text, 2, &l->product);
  BindText(l->text, 3, 4000, l->part_content, CONTENT_LEN, &l->part_content_n);
  BindText(l->text, 4, 19, l->from, DATE_LEN, &l->from_n);
  BindText(l->text, 5, 19, l->to, DATE_LEN, &l->to_n);
  BindText(l->text, 6, (SQLULEN)l->source_n, (char*)settings.source, l->source_n + 1, &l->source_n);
  BindText(l->text, 7, (SQLULEN)l->branch_n, (char*)settings.branch, l->branch_n + 1, &l->branch_n);

  l->user_n = (SQLLEN)strlen(settings.user);
  l->empty[0] = 0;
  l->empty_n = 0;
  l->zero = 0;
  l->split_count = 1;
  l->order = 1;
  SQLHSTMT a = l->archive;
  BindText(a, 1, 10, l->del, sizeof l->del, &l->del_n);
  BindText(a, 2, 10, l->part_serial, SERIAL_LEN, &l->part_serial_n);
  BindText(a, 3, 10, l->send_serial, SERIAL_LEN, &l->send_serial_n);
  BindInt(a, 4, &l->order);
  BindText(a, 5, 4000, l->part_content, CONTENT_LEN, &l->part_content_n);
  BindText(a, 6, 50, (char*)settings.user, l->user_n + 1, &l->user_n);
  /* One zero serves three parameters, which works because none of them is ever written. */
  BindInt(a, 7, &l->zero);
  BindInt(a, 8, &l->zero);
  BindInt(a, 9, &l->zero);
  /* Length 0 sends an empty string. A NULL would need SQL_NULL_DATA as the length. */
  BindText(a, 10, 100, l->empty, sizeof l->empty, &l->empty_n);
  BindText(a, 11, 4000, l->empty, sizeof l->empty, &l->empty_n);
  BindInt(a, 12, &l->split_count);
  /* Filling the buffer after binding it is fine, as it is read only when the statement executes. */
  strcpy(l->del, "1");
  l->del_n = 1;
}

/* Dates of the worker: the row's day or today / three days on. */
static void ValidityOf(struct Loop* l, SQLULEN r) {
  /* The test covers both a null (-1) and an empty date. Otherwise only the first ten characters
     count: "2024-05-06 13:45:10" becomes "2024-05-06 00:00:00". */
  if (l->date_begin_n[r] > 0)
    snprintf(l->from, DATE_LEN, "%.10s 00:00:00", l->date_begin[r]);
  else
    strcpy(l->from, settings.valid_from);
  if (l->date_end_n[r] > 0)
    snprintf(l->to, DATE_LEN, "%.10s 23:59:59", l->date_end[r]);
  else
    strcpy(l->to, settings.valid_to);
  /* The bound lengths must follow the texts just written, or the next insert would send the
     previous row's lengths. */
  l->from_n = (SQLLEN)strlen(l->from);
  l->to_n = (SQLLEN)strlen(l->to);
}

/* Moves row r of the batch through five statements on two connections. No transaction spans them:
   if archiving fails, the recipient and text already inserted stay at the gateway. Both numbers
   are drawn first because the later statements send them. */
static void MovePart(struct Loop* l, SQLULEN r) {
  SQLRETURN rc;
  Run(l->serial, "drawing a send serial");
  rc = SQLFetch(l->serial);
  Check(rc, SQL_HANDLE_STMT, l->serial, "reading the send serial");
  /* An open cursor would make the next execute of this statement fail. SQL_CLOSE drops only the
     cursor and keeps the prepared statement and its bindings. */
  SQLFreeStmt(l->serial, SQL_CLOSE);

  Run(l->content_id, "drawing a content id");
  Check(SQLFetch(l->content_id), SQL_HANDLE_STMT, l->content_id, "reading the content id");
  SQLFreeStmt(l->content_id, SQL_CLOSE);

  l->part_mobile_n = l->mobile_n[r];
  /* The extra byte is the terminating zero. For a null, the length -1 makes the copy 0 bytes long,
     and the -1 set above sends NULL. */
  memcpy(l->part_mobile, l->mobile[r], (size_t)l->mobile_n[r] + 1);
  Run(l->recipient, "inserting the recipient");

  /* Text and archive both send this copy, so it must stay unchanged until the part is archived. */
  l->part_content_n = l->content_n[r];
  memcpy(l->part_content, l->content[r], (size_t)l->content_n[r] + 1);
  ValidityOf(l, r);
  Run(l->text, "inserting the text");
  atomic_fetch_add(&parts_written, 1);

  l->part_serial_n = l->serialno_n[r];
  memcpy(l->part_serial, l->serialno[r], (size_t)l->serialno_n[r] + 1);
  Run(l->archive, "archiving the part");
  SQLFreeStmt(l->archive, SQL_CLOSE);  /* the function's one (void) row */
  /* The atomic add gives each part its own number, so exactly one thread sees 1 and at most one
     sees MESSAGES; each time is stored once without a lock. */
  const long archived = atomic_fetch_add(&parts_archived, 1) + 1;
  if (archived == 1) atomic_store(&first_archive_s, Seconds());
  if (archived == settings.messages) atomic_store(&last_archive_s, Seconds());
}

/* Connecting and preparing happen inside the thread, so their cost is part of the time to the
   first archived part. */
static void* ThreadBody(void* arg) {
  struct Loop* l = arg;
  l->platform = Connect(settings.platform);
  l->gateway = Connect(settings.gateway);
  l->fetch = Prepare(l->platform, "{call pkg_sms_send.getUnsendSms(?,?,?,?,?,?,?,?)}");
  l->serial = Prepare(l->platform, "select nextval('seq_smssendarchive_sendserial') as nextval from dual");
  l->archive = Prepare(l->platform, "{call pkg_sms_send.sendArchive(?,?,?,?,?,?,?,?,?,?,?,?)}");
  l->content_id = Prepare(l->gateway, "select nextval('tlseq_imt_sms_content') as sms_id from dual");
  l->recipient = Prepare(l->gateway, "insert into tl_imt_sendlist(numcontentid, vc2mobile) values(?,?)");
  l->text = Prepare(l->gateway,
                    "insert into tl_imt_sms_content(numcontentid, numprodid, vc2content, "
                    "nummessageformat, numsendmethod, datstart, datend, vc2sourcenun,vc2branchcode) "
                    "values(?, ?, ?, 32, 1, cast(? as timestamp), cast(? as timestamp),?,?)");
  BindFetch(l);
  BindPart(l);
  for (;;) {
    Run(l->fetch, "fetching waiting messages");
    SQLRETURN rc = SQLFetch(l->fetch);
    /* The normal way out, tested before Check, which would end the process. A short batch does not
       stop the loop, only an empty one. */
    if (rc == SQL_NO_DATA) break;
    Check(rc, SQL_HANDLE_STMT, l->fetch, "reading the batch");
    const SQLULEN rows = l->rows;
    /* The rows are already in the bound arrays, so the cursor can close before they are moved,
       leaving the statement ready for its next execute. */
    SQLFreeStmt(l->fetch, SQL_CLOSE);
    for (SQLULEN r = 0; r < rows; ++r) MovePart(l, r);
  }
  SQLFreeStmt(l->fetch, SQL_CLOSE);
  /* Teardown goes from the inside out: statements, then the disconnect, then the connection
     handle, which cannot be freed while connected. */
  SQLHSTMT all[] = {l->fetch, l->serial, l->archive, l->content_id, l->recipient, l->text};
  for (size_t i = 0; i < sizeof all / sizeof all[0]; ++i) SQLFreeHandle(SQL_HANDLE_STMT, all[i]);
  SQLDisconnect(l->platform);
  SQLDisconnect(l->gateway);
  SQLFreeHandle(SQL_HANDLE_DBC, l->platform);
  SQLFreeHandle(SQL_HANDLE_DBC, l->gateway);
  return NULL;
}

static void SleepMs(int ms) {
  /* Split because the nanosecond field must stay below one second: 1500 ms becomes 1 s and
     500000000 ns. */
  struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
  /* When a signal interrupts the sleep, nanosleep writes the remaining time back into t, and the
     loop sleeps just that. */
  while (nanosleep(&t, &t) != 0) {
  }
}

int main(int argc, char** argv) {
  if (argc != 14) {
    fprintf(stderr,
            "usage: plain_odbc_send PLATFORM GATEWAY THREADS STAGGER_MS MESSAGES CHANNEL "
            "FETCH_COUNT CLIENT_IP SEGMENTS USER PRODUCT SOURCE BRANCH\n");
    return 1;
  }
  settings.platform = argv[1];
  settings.gateway = argv[2];
  settings.threads = atoi(argv[3]);
  settings.stagger_ms = atoi(argv[4]);
  settings.messages = atol(argv[5]);
  snprintf(settings.channel, sizeof settings.channel, "%s", argv[6]);
  settings.fetch_count = atoi(argv[7]);
  settings.client_ip = argv[8];
  settings.segments = argv[9];
  settings.user = argv[10];
  settings.product = atoi(argv[11]);
  settings.source = argv[12];
  settings.branch = argv[13];
  /* The upper limit protects the column arrays, which the driver fills up to the rowset size. */
  if (settings.threads < 1 || settings.fetch_count < 1 || settings.fetch_count > MAX_ROWS) {
    fprintf(stderr, "plain_odbc_send: bad thread or fetch count\n");
    return 1;
  }
  time_t now = time(NULL);
  struct tm day;
  localtime_r(&now, &day);
  strftime(settings.valid_from, DATE_LEN, "%Y-%m-%d 00:00:00", &day);
  day.tm_mday += 3;
  /* mktime carries an overflowing day into the next month, so January 30 plus three, day 33,
     becomes February 2. It must run before strftime formats the date. */
  mktime(&day);
  strftime(settings.valid_to, DATE_LEN, "%Y-%m-%d 23:59:59", &day);

  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  /* The ODBC version has to be set before any connection is allocated from the environment, hence
     before the threads start. */
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);

  /* One Loop per thread, so the buffers need no locking. At over 8 MB each they belong on the
     heap, and they must not move, since the bindings hold addresses inside them. */
  struct Loop* loops = calloc((size_t)settings.threads, sizeof(struct Loop));
  pthread_t* ids = calloc((size_t)settings.threads, sizeof(pthread_t));
  if (loops == NULL || ids == NULL) return 1;
  clock_gettime(CLOCK_MONOTONIC, &started);
  double last_start_s = 0;
  long written_at_last_start = 0;
  for (int k = 0; k < settings.threads; ++k) {
    if (k > 0 && settings.stagger_ms > 0) SleepMs(settings.stagger_ms);
    /* Numbered from 1, and written before the thread exists because BindFetch measures and binds
       it. */
    snprintf(loops[k].thread_no, sizeof loops[k].thread_no, "%d", k + 1);
    /* Both values are overwritten on every turn, so those of the last thread remain, taken just
       before it is created. */
    last_start_s = Seconds();
    written_at_last_start = atomic_load(&parts_written);
    if (pthread_create(&ids[k], NULL, ThreadBody, &loops[k]) != 0) return 1;
  }
  /* Every thread must have ended before the totals are read and the Loops freed. */
  for (int k = 0; k < settings.threads; ++k) pthread_join(ids[k], NULL);
  const long archived = atomic_load(&parts_archived);
  printf("{\"archived\": %ld, \"first_archive_s\": %.6f, \"last_start_s\": %.6f, "
         "\"written_at_last_start\": %ld, \"end_s\": %.6f}\n",
         archived, atomic_load(&first_archive_s), last_start_s, written_at_last_start,
         atomic_load(&last_archive_s));
  free(loops);
  free(ids);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  /* Status 0 needs exactly MESSAGES archived parts; more or fewer give 3. */
  return archived == settings.messages && !atomic_load(&failed) ? 0 : 3;
}
