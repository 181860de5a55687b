// The host library on a PostgreSQL server against the same library on SQLite: LIKE finds the
// same rows, summaries are the same bytes, numbers and dates read back alike, and failures
// (a clash, a lost connection, a transaction the server rolled back) are rolled back and
// reported in Chinese. Runs only when the program runs on the server.
#include "context/f_ModuleContext.h"
#include "summary/f_QtfpSummary.h"

#include "host/corlith_api.h"
#include "invoice/f_ChangeLog.h"
#include "support/host_fixture.h"

#include <QProcess>
#include <QString>

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace testhost;

namespace {

constexpr const char* kLite = "LiteSide";

class ServerTest : public HostFixture {
protected:
    void SetUp() override {
        if (!OnServer()) GTEST_SKIP() << "needs the PostgreSQL server";
        HostFixture::SetUp();
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(corlith::BindConnection(kLite, (dir_ / "side.db").string(), error)) << error;
        ASSERT_TRUE(corlith::CreateSchema(kLite, "07", error)) << error;
    }

    static bool Run(const char* connection, const std::string& sql, std::string& error) {
        THostQuery q;
        return ExecADOQueryMsg(connection, sql, &q, error, 0, 0);
    }
    static long long Int(const char* connection, const std::string& sql) {
        THostQuery q;
        std::string error;
        EXPECT_TRUE(ExecADOQueryMsg(connection, sql, &q, error, 1, 0)) << sql << ": " << error;
        return q.RecordCount() ? q.Int64At(0) : -1;
    }
    // Ends the library's session on the connection as an administrator would, and waits until
    // the server has let it go; returns the ended session's process id.
    static long long EndSession(const char* connection) {
        const long long pid = Int(connection, "select pg_backend_pid()");
        Direct("select pg_terminate_backend(" + std::to_string(pid) + ")");
        while (Direct("select count(*) from pg_stat_activity where pid = " + std::to_string(pid)) != "0") ::usleep(10000);
        return pid;
    }
    // Runs a statement on the server outside the host library (another seat, an administrator).
    static std::string Direct(const std::string& sql) {
        PGconn* conn = PQconnectdb(ServerUri().c_str());
        PGresult* res = PQexec(conn, sql.c_str());
        std::string value = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) ? PQgetvalue(res, 0, 0) : "";
        PQclear(res);
        PQfinish(conn);
        return value;
    }
};

bool Contains(const std::string& gbk, const char* text) { return gbk.find(text) != std::string::npos; }


TEST_F(ServerTest, RandomPatternsOverRandomTextsAgreeWithSqlite) {
    // Every rule of the pattern language meets every other: brackets, ranges, carets, wildcards,
    // case and double-byte characters.
    const std::vector<std::string> alphabet = {"a", "A", "b", "z", "-", "^", "[", "]", "%", "_", "中", "文", "0"};
    const std::vector<std::string> textAlphabet = {"a", "A", "b", "z", "-", "^", "[", "]", "%", "_", "中", "文", "0", "Z"};
    std::mt19937 gen(2026);
    std::string error;
    for (const char* c : {kConnection, kLite})
        ASSERT_TRUE(Run(c, "create table words(id integer, w text)", error)) << error;
    std::string insert = "insert into words(id, w) values ";
    for (int i = 0; i < 300; ++i) {
        std::string w;
        for (unsigned n = gen() % 6; n > 0; --n) w += textAlphabet[gen() % textAlphabet.size()];
        insert += (i ? ",(" : "(") + std::to_string(i) + ",'" + w + "')";
    }
    for (const char* c : {kConnection, kLite}) ASSERT_TRUE(Run(c, insert, error)) << error;
    for (int i = 0; i < 150; ++i) {
        std::string pattern;
        for (unsigned n = 1 + gen() % 6; n > 0; --n) pattern += alphabet[gen() % alphabet.size()];
        // Which rows match, as one number.
        const std::string sql = "select count(*) * 100000000 + coalesce(sum(id * id), 0) from words "
                                "where w like '" + pattern + "'";
        EXPECT_EQ(Int(kConnection, sql), Int(kLite, sql)) << pattern;
    }
}

TEST_F(ServerTest, SummaryOfRandomRegistersIsTheSameBytesAsOnSqlite) {
    std::mt19937 gen(913);
    for (int round = 0; round < 3; ++round) {
        std::string error;
        for (const char* c : {kConnection, kLite}) ASSERT_TRUE(Run(c, "delete from sb07_xxfpb", error)) << error;
        for (const InvoiceRow& row : RandomRegister(gen, 120))
            for (const char* c : {kConnection, kLite}) InsertInvoice(row, c);
        std::string onServer, onSqlite;
        ASSERT_TRUE(BuildSummaryText(vantrel::ModuleContextFromHost(), onServer, error)) << error;
        // The module's connection moves to the SQLite file; the same register is there.
        ASSERT_TRUE(corlith::BindConnection(kConnection, (dir_ / "side.db").string(), error)) << error;
        ASSERT_TRUE(BuildSummaryText(vantrel::ModuleContextFromHost(), onSqlite, error)) << error;
        EXPECT_EQ(onServer, onSqlite) << "round " << round;
        EXPECT_NE(onServer.find("<SB_XXQTFPMX_ZBJE_6_12>"), std::string::npos);
        ASSERT_TRUE(corlith::BindConnection(kConnection, dbTarget_, error)) << error;
    }
}

TEST_F(ServerTest, SchemaHasTypedColumnsAndDatesAreServerLiterals) {
    const std::string types =
        QueryText("select string_agg(column_name || ':' || data_type, ',' order by column_name) "
                  "from information_schema.columns where table_name = 'sb07_xxfpb' and table_schema = current_schema()");
    for (const char* column : {"fplx:integer", "fs:integer", "je:numeric", "jzjt:integer", "kprq:date",
                               "nsrsbh:text", "se:numeric", "sl:integer", "txsj:date", "xh:integer"})
        EXPECT_NE(types.find(column), std::string::npos) << column << " in " << types;
    std::string literal;
    GetSQLDataTime(literal, kConnection, "2026/11/5");
    EXPECT_EQ(literal, "DATE '2026-11-05'");
    GetSQLDataTime(literal, kLite, "2026/11/5");
    EXPECT_EQ(literal, "'2026-11-05'");
    // A date goes in as the server's literal and comes back as the text SQLite keeps.
    std::string error;
    InsertInvoice({.xh = 1});
    ASSERT_TRUE(Run(kConnection, "update sb07_xxfpb set kprq = " + literal + " where xh = 1", error)) << error;
    EXPECT_EQ(QueryText("select kprq from sb07_xxfpb where xh = 1"), "2026-11-05");
}

TEST_F(ServerTest, NumbersReadBackAsSqliteKeepsThem) {
    const std::string values = "insert into sb07_xxfpb(nsrsbh,sbssq,xh,je,se,fs) values ('A','202611',1,1234.50,3000.00,7)";
    std::string error;
    for (const char* c : {kConnection, kLite}) ASSERT_TRUE(Run(c, values, error)) << error;
    for (const char* c : {kConnection, kLite}) {
        THostQuery q;
        ASSERT_TRUE(ExecADOQueryMsg(c, "select je, se, fs, sum(je) as total from sb07_xxfpb group by je, se, fs", &q,
                                    error, 1, 0))
            << error;
        EXPECT_EQ(q.FieldAsString("je"), "1234.5") << c;
        EXPECT_EQ(q.FieldAsString("se"), "3000") << c;
        EXPECT_EQ(q.FieldAsCurrency("je"), 12345000) << c;
        EXPECT_EQ(q.FieldAsInteger("fs"), 7) << c;
        EXPECT_EQ(q.FieldAsString("total"), "1234.5") << c;
    }
}

TEST_F(ServerTest, ClashInsideATransactionFailsOnlyThatStatement) {
    std::string error;
    ASSERT_TRUE(DBBeginTrans(kConnection, error)) << error;
    InsertInvoice({.xh = 1});
    THostQuery q;
    EXPECT_FALSE(ExecADOQueryMsg(kConnection,
                                 "insert into sb07_xxfpb(nsrsbh,sbssq,xh) values ('" + std::string(kCompany) + "','" +
                                     kPeriod + "',1)",
                                 &q, error, 0, 0));
    EXPECT_TRUE(Contains(error, "记录重复")) << error;
    // As on SQLite the transaction goes on: the next number is taken and both are kept.
    InsertInvoice({.xh = 2});
    ASSERT_TRUE(DBCommitTrans(kConnection, error)) << error;
    EXPECT_EQ(QueryInt("select count(*) from sb07_xxfpb"), 2);
}

TEST_F(ServerTest, TransactionTheServerRollsBackStaysFailedUntilEnded) {
    std::string error;
    ASSERT_TRUE(DBBeginTrans(kConnection, error)) << error;
    InsertInvoice({.xh = 1});
    THostQuery q;
    EXPECT_FALSE(ExecADOQueryMsg(kConnection,
                                 "do $$ begin raise exception 'could not serialize access' using errcode = '40001'; end $$",
                                 &q, error, 0, 0));
    EXPECT_TRUE(Contains(error, "冲突")) << error;
    EXPECT_TRUE(corlith::test::InTransaction(kConnection));
    // Nothing more is accepted into it, and committing says why.
    EXPECT_FALSE(ExecADOQueryMsg(kConnection, "select 1", &q, error, 1, 0));
    EXPECT_FALSE(DBCommitTrans(kConnection, error));
    EXPECT_TRUE(Contains(error, "撤销")) << error;
    EXPECT_FALSE(corlith::test::InTransaction(kConnection));
    EXPECT_EQ(QueryInt("select count(*) from sb07_xxfpb"), 0);
}

// A session lost inside a transaction fails it, whether a statement or the commit comes next;
// nothing of it is kept, and the next statement opens the session again.
TEST_F(ServerTest, ASessionLostInATransactionFailsItAndTheNextStatementReconnects) {
    std::string error;
    for (const bool atCommit : {false, true}) {
        SCOPED_TRACE(atCommit ? "lost before the commit" : "lost before a statement");
        ASSERT_TRUE(DBBeginTrans(kConnection, error)) << error;
        InsertInvoice({.xh = 1});
        const long long pid = EndSession(kConnection);
        THostQuery q;
        if (!atCommit) {
            EXPECT_FALSE(ExecADOQueryMsg(kConnection, "select count(*) from sb07_xxfpb", &q, error, 1, 0));
            EXPECT_TRUE(Contains(error, "连接已中断")) << error;
        }
        EXPECT_FALSE(DBCommitTrans(kConnection, error));
        EXPECT_TRUE(Contains(error, "连接已中断")) << error;
        EXPECT_FALSE(corlith::test::InTransaction(kConnection));
        EXPECT_EQ(QueryInt("select count(*) from sb07_xxfpb"), 0);
        EXPECT_NE(QueryInt("select pg_backend_pid()"), pid);
    }
    ASSERT_TRUE(DBBeginTrans(kConnection, error)) << error;
    InsertInvoice({.xh = 2});
    ASSERT_TRUE(DBCommitTrans(kConnection, error)) << error;
    EXPECT_EQ(QueryInt("select count(*) from sb07_xxfpb"), 1);
}

// A session the server ended while idle is opened again for the first statement after it, which
// succeeds; the new session is set up as the first was (the LIKE operators found on the search
// path, ISO dates), although the URI asks for another date style.
TEST_F(ServerTest, AnIdleSessionLostIsOpenedAgainSetUpForTheNextStatement) {
    constexpr const char* kIdle = "IdleSide";
    std::string error;
    ASSERT_TRUE(corlith::BindConnection(kIdle, dbTarget_ + "%20-cdatestyle%3DSQL%2CDMY", error)) << error;
    InsertInvoice({.xh = 1, .gfnsr = "a_b"});
    long long pid = 0;
    for (const bool lost : {false, true}) {
        if (lost) pid = EndSession(kIdle);
        THostQuery q;
        ASSERT_TRUE(ExecADOQueryMsg(kIdle, "select kprq from sb07_xxfpb where gfnsr like 'a[_]b'", &q, error, 1, 0))
            << lost << ": " << error;
        ASSERT_EQ(q.RecordCount(), 1) << lost;
        EXPECT_EQ(q.FieldAsString("kprq"), "2026-11-10") << lost;
    }
    EXPECT_NE(Int(kIdle, "select pg_backend_pid()"), pid);
}

// A statement outside a transaction whose session the server ends before it took effect (here
// while it waits for a lock) runs once more on a new session, and is stored once.
TEST_F(ServerTest, AStatementWhoseSessionEndsBeforeItTookEffectRunsOnceOnANewSession) {
    std::string error;
    ASSERT_TRUE(Run(kConnection, "create table tally(n integer)", error)) << error;
    const std::string pid = std::to_string(Int(kConnection, "select pg_backend_pid()"));
    PGconn* holder = PQconnectdb(dbTarget_.c_str());
    PGresult* locked = PQexec(holder, "begin; lock table tally");
    ASSERT_EQ(PQresultStatus(locked), PGRES_COMMAND_OK) << PQerrorMessage(holder);
    PQclear(locked);
    bool stored = false;
    std::string writerError;
    std::thread writer([&] { stored = Run(kConnection, "insert into tally values (1)", writerError); });
    while (Direct("select count(*) from pg_stat_activity where wait_event_type = 'Lock' and pid = " + pid) != "1")
        ::usleep(10000);
    Direct("select pg_terminate_backend(" + pid + ")");
    while (Direct("select count(*) from pg_stat_activity where pid = " + pid) != "0") ::usleep(10000);
    PQclear(PQexec(holder, "commit"));
    PQfinish(holder);
    writer.join();
    EXPECT_TRUE(stored) << writerError;
    EXPECT_EQ(Int(kConnection, "select count(*) from tally"), 1);
}

// While the server refuses the new session the statement fails and says so; once it accepts,
// the next statement gets one.
TEST_F(ServerTest, AReconnectTheServerRefusesFailsUntilItAcceptsAgain) {
    constexpr const char* kSeat = "RefusedSide";
    const std::string role = "seat_" + std::to_string(::getpid());
    Direct("create role " + role + " login superuser");
    std::string error;
    ASSERT_TRUE(corlith::BindConnection(kSeat, dbTarget_ + "&user=" + role, error)) << error;
    Direct("alter role " + role + " nologin");
    EndSession(kSeat);
    THostQuery q;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(ExecADOQueryMsg(kSeat, "select count(*) from sb07_xxfpb", &q, error, 1, 0));
        EXPECT_TRUE(Contains(error, "无法连接")) << error;
    }
    Direct("alter role " + role + " login");
    EXPECT_EQ(Int(kSeat, "select count(*) from sb07_xxfpb"), 0);
    EndSession(kSeat);
    Direct("drop role " + role);
}

TEST_F(ServerTest, FourSeatsAndTwoImportsAddingToOnePeriodAtOnceKeepEveryRow) {
    EnsureApplication();
    constexpr int kSeats = 4, kEach = 200, kImports = 2, kImportRows = 300;
    // Each import's rows have amounts of their own: 900000 + import * 10000 + row yuan.
    std::vector<std::unique_ptr<QProcess>> imports;
    for (int import = 0; import < kImports; ++import) {
        const std::string file = (dir_ / ("import" + std::to_string(import) + ".csv")).string();
        FILE* csv = std::fopen(file.c_str(), "wb");
        ASSERT_NE(csv, nullptr);
        std::fprintf(csv, "%s\r\n", QString::fromUtf16(u"发票类型,开票日期,份数,金额,税率").toUtf8().constData());
        for (int row = 0; row < kImportRows; ++row)
            std::fprintf(csv, "1,2026-11-05,1,%d,17\r\n", 900000 + import * 10000 + row);
        std::fclose(csv);
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(QString::fromStdString(dir_.string()));
        p->start(QString::fromUtf8(VANTREL_CLIENT_PATH),
                 {QStringLiteral("import"), QString::fromStdString(file), QStringLiteral("--db"), QString::fromStdString(dbTarget_),
                  QStringLiteral("--company"), QString::fromLatin1(kCompany), QStringLiteral("--period"), QString::fromLatin1(kPeriod)});
        imports.push_back(std::move(p));
    }
    std::vector<std::unique_ptr<QProcess>> seats;
    for (int seat = 1; seat <= kSeats; ++seat) {
        auto p = std::make_unique<QProcess>();
        // Each seat is another operating-system user, as the change log names it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("USER"), QStringLiteral("seat%1").arg(seat));
        p->setProcessEnvironment(env);
        p->start(QString::fromUtf8(VANTREL_SEAT_WRITER_PATH),
                 {QString::fromStdString(dbTarget_), QString::fromLatin1(kCompany), QString::fromLatin1(kPeriod),
                  QString::number(kEach), QString::number(seat)});
        p->closeWriteChannel();
        seats.push_back(std::move(p));
    }
    std::map<int, long long> reported;   // xh -> amount, as the seats said they saved them
    for (auto& p : seats) {
        ASSERT_TRUE(p->waitForFinished(600000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        std::fprintf(stderr, "%s", p->readAllStandardError().constData());
        for (const QByteArray& line : p->readAllStandardOutput().split('\n')) {
            if (line.isEmpty()) continue;
            const QList<QByteArray> fields = line.split(' ');
            ASSERT_EQ(fields.size(), 2) << line.toStdString();
            EXPECT_TRUE(reported.emplace(fields[0].toInt(), fields[1].toLongLong()).second)
                << "number " << fields[0].toStdString() << " reported twice";
        }
    }
    for (auto& p : imports) {
        ASSERT_TRUE(p->waitForFinished(600000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    EXPECT_EQ(reported.size(), static_cast<size_t>(kSeats * kEach));
    constexpr int kRows = kSeats * kEach + kImports * kImportRows;
    EXPECT_EQ(QueryInt("select count(*) from sb07_xxfpb"), kRows);
    EXPECT_EQ(QueryInt("select count(distinct xh) from sb07_xxfpb"), kRows);
    EXPECT_EQ(QueryInt("select count(distinct je) from sb07_xxfpb where je >= 900000"), kImports * kImportRows);
    THostQuery q;
    std::string error;
    ASSERT_TRUE(ExecADOQueryMsg(kConnection, "select xh, je from sb07_xxfpb", &q, error, 1, 0)) << error;
    std::map<int, long long> stored;
    for (q.First(); !q.Eof(); q.Next())
        if (q.FieldAsInt64("je") < 900000) stored.emplace(q.FieldAsInteger("xh"), q.FieldAsInt64("je"));
    EXPECT_EQ(stored, reported);
    EXPECT_EQ(QueryInt("select count(*) from SB07_FPTXQKB"), 1);

    // Every change has exactly one entry, with the seat that made it, and the chain is whole.
    EXPECT_EQ(QueryInt("select count(*) from sb07_bgjl"), kRows);
    EXPECT_EQ(QueryInt("select count(distinct xh) from sb07_bgjl"), kRows);
    EXPECT_EQ(QueryInt("select count(*) from sb07_bgjl where lb='" + std::string("导入") + "'"), kImports * kImportRows);
    const std::string server = QueryText("select session_user");
    ASSERT_TRUE(ExecADOQueryMsg(kConnection, "select xh, czy from sb07_bgjl where lb='" + std::string("新增") + "'", &q,
                                error, 1, 0)) << error;
    std::map<int, long long> seatOf;
    for (q.First(); !q.Eof(); q.Next()) {
        const std::string seat = q.FieldAsString("czy");
        EXPECT_EQ(seat.rfind("seat", 0), 0u) << seat;
        EXPECT_NE(seat.find("@"), std::string::npos) << seat;
        const std::string suffix = " (" + server + ")";
        EXPECT_TRUE(seat.size() > suffix.size() && seat.substr(seat.size() - suffix.size()) == suffix) << seat;
        seatOf.emplace(q.FieldAsInteger("xh"), std::atoll(seat.c_str() + 4));
    }
    std::map<int, long long> reportedSeat;
    for (const auto& [xh, amount] : reported) reportedSeat.emplace(xh, amount / 10000);
    EXPECT_EQ(seatOf, reportedSeat);
    vantrel::TLogVerdict verdict;
    ASSERT_TRUE(vantrel::VerifyChangeLog(testhost::ContextFor(), verdict, error)) << error;
    EXPECT_TRUE(verdict.whole) << verdict.broken;
}

// Seats saving the first invoice of a fresh period at once all succeed at the first press: each
// reads that the period has no form mark, then all insert it together (a lock on the mark table
// holds them until all have read), and the seats whose insert clashes take the stored mark.
TEST_F(ServerTest, SeatsMarkingAFreshPeriodAtOnceEachSucceedAtTheFirstPress) {
    constexpr int kSeats = 3;
    PGconn* holder = PQconnectdb(dbTarget_.c_str());
    PGresult* locked = PQexec(holder, "begin; lock table sb07_fptxqkb in share mode");
    ASSERT_EQ(PQresultStatus(locked), PGRES_COMMAND_OK) << PQerrorMessage(holder);
    PQclear(locked);
    std::vector<std::unique_ptr<QProcess>> seats;
    for (int seat = 1; seat <= kSeats; ++seat) {
        auto p = std::make_unique<QProcess>();
        // Numbers of their own, so that no invoice clash puts one seat after another.
        p->start(QString::fromUtf8(VANTREL_SEAT_WRITER_PATH),
                 {QString::fromStdString(dbTarget_), QString::fromLatin1(kCompany), QStringLiteral("202503"),
                  QStringLiteral("1"), QString::number(seat), QString::number(seat * 100)});
        seats.push_back(std::move(p));
    }
    // Writes of one taxpayer queue at the change log's head: the first seat waits for the mark
    // table, the others for the seat before them.
    const std::string waiting = "select count(*) from pg_stat_activity where cardinality(pg_blocking_pids(pid)) > 0 "
                                "and pid <> " + std::to_string(PQbackendPID(holder));
    while (Direct(waiting) != std::to_string(kSeats)) ::usleep(10000);
    PQclear(PQexec(holder, "commit"));
    PQfinish(holder);
    for (auto& p : seats) {
        ASSERT_TRUE(p->waitForFinished(600000));
        const QByteArray said = p->readAllStandardError();
        EXPECT_TRUE(said.contains("1 saves, 1 presses")) << said.toStdString();
    }
    EXPECT_EQ(QueryInt("select count(*) from SB07_FPTXQKB where kjny = '202503'"), 1);
    EXPECT_EQ(QueryInt("select count(*) from sb07_xxfpb where sbssq = '202503'"), kSeats);
}

TEST(ServerConnection, UnreachableServerIsReportedInChineseWithoutThePassword) {
    std::string error;
    EXPECT_FALSE(corlith::BindConnection("Nowhere", "postgresql://clerk:s3cret@127.0.0.1:1/books", error));
    EXPECT_TRUE(Contains(error, "无法连接")) << error;
    EXPECT_TRUE(Contains(error, "127.0.0.1:1")) << error;
    EXPECT_FALSE(Contains(error, "s3cret")) << error;
    // libpq quotes a password it cannot read back in its message.
    for (const char* uri : {"postgresql://clerk:s3%cret@127.0.0.1:1/books", "postgresql://clerk@127.0.0.1:1/books?password=s3%zcret"}) {
        EXPECT_FALSE(corlith::BindConnection("Nowhere", uri, error));
        EXPECT_TRUE(Contains(error, "无法连接")) << error;
        EXPECT_FALSE(Contains(error, "s3")) << error;
    }
}

}  // namespace
