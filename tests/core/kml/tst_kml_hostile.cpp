/*
 * Runs the KML reader on malformed, oversized and unusual input and checks the outcome through the
 * read context: the ok flag, the error text, the byte offset and the members a failed read must
 * leave empty. Two tests are table driven, with a _data slot filling rows that the test body
 * fetches. The rest build their own files, pipes or sockets in a temporary directory. The
 * out-of-memory case runs in a forked child, because the address space limit it sets would
 * otherwise cripple the tests that follow.
 */
#include "KmlTestUtil.h"
#include <QTcpServer>
#include <QTest>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KmlTest;

// Hostile and broken files end in a clear error, never a crash, a hang or an
// exhausted machine; nothing a file names is opened or fetched.
class TestKmlHostile : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls a slot ending in _data before its namesake, which then runs once per row.
    // Column names and types given there must match the QFETCH calls.
    void refused_data();
    void refused();
    void characterReferencesXmlForbids_data();
    void characterReferencesXmlForbids();
    void sizeLimit();
    void outOfMemoryEndsTheReadOnly();
    void missingAndSpecialFiles();
    void referencesAreNeverFollowed();
};

void TestKmlHostile::refused_data()
{
    // message is a fragment searched for in the error text, so the wording around it may change
    // without touching the rows.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // True where the error can be tied to a byte. The encoding and KMZ rows expect a negative
    // offset instead.
    QTest::addColumn<bool>("hasOffset");
    QTest::newRow("unclosed element") << QByteArray("<kml><Placemark><name>a</name></kml>") << "not well-formed"
                                      << true;
    QTest::newRow("text before root") << QByteArray("\xEF\xBB\xBF  hello <kml/>") << "expected <" << true;
    QTest::newRow("truncated") << QByteArray("<kml><Document><name>a") << "not well-formed" << true;
    // This input is both too deep and unclosed. Expecting the depth message means that the limit
    // must strike before the missing end tags are noticed.
    QTest::newRow("deep nesting") << QByteArray("<kml>") + QByteArray("<Folder>").repeated(100000) << "nested deeper"
                                  << true;
    // The 300 levels are closed properly, so depth is the sole reason to refuse this one.
    QTest::newRow("deep multigeometry") << kml("<Placemark>" + QByteArray("<MultiGeometry>").repeated(300)
                                               + QByteArray("</MultiGeometry>").repeated(300) + "</Placemark>")
                                        << "nested deeper" << true;
    // Each entity from lol1 on holds ten of the one before, so lol9 stands for 10^9 times "lol",
    // about 3 GB of text. The row expects the document type itself to be refused, so nothing is
    // expanded.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE kml [\n<!ENTITY lol \"lol\">\n";
    laughs += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
    for (int i = 2; i < 10; ++i)
        laughs += QStringLiteral("<!ENTITY lol%1 \"%2\">\n")
                      .arg(i)
                      .arg(QStringLiteral("&lol%1;").arg(i - 1).repeated(10))
                      .toUtf8();
    laughs += "]>\n<kml><Placemark><name>&lol9;</name><Point><coordinates>1,2</coordinates></Point></Placemark></kml>";
    QTest::newRow("billion laughs") << laughs << "document type" << true;
    QTest::newRow("external entity") << QByteArray(
        "<?xml version=\"1.0\"?><!DOCTYPE kml [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>"
        "<kml><Placemark><name>&xxe;</name><Point><coordinates>1,2</coordinates></Point></Placemark></kml>")
                                     << "document type" << true;
    QTest::newRow("kmz") << QByteArray("PK\x03\x04\x14\x00\x00\x00doc.kml", 16) << "KMZ" << false;
    // The document is well formed and plain ASCII; the declared encoding name is what has to be
    // rejected, not the bytes.
    QTest::newRow("unknown encoding") << QByteArray("<?xml version=\"1.0\" encoding=\"x-nothing\"?><kml/>")
                                      << "unsupported encoding" << false;
    // The parser takes a quote as part of a name: the depth is counted the same way.
    QTest::newRow("quote in an element name")
        << "<kml><Document\"><name>x</name>" + QByteArray("<Folder>").repeated(80000)
               + QByteArray("</Folder>").repeated(80000) + "</Document\"></kml>"
        << "nested deeper" << true;
    // What looks like a comment inside attribute values is taken out before
    // parsing, closing tags with it: the depth is counted after that.
    QTest::newRow("comment marks in attribute values")
        << kml(QByteArray("<Folder><x a=\"<!--\"/></Folder><y b=\"-->\"/>").repeated(300)) << "nested deeper" << true;
    // The length is passed explicitly because QByteArray would otherwise stop at the first NUL and
    // the row would test an empty file: 1 NUL + 5 + 12 + 6 characters make 24.
    QTest::newRow("NUL first") << QByteArray("\0<kml><Placemark/></kml>", 24) << "NUL byte" << true;
    // Bytes after the closing tag of the root count too: a NUL there must not be taken for the end
    // of the input.
    QTest::newRow("NUL after the root") << kml("<Placemark/>") + QByteArray("\0<more/>", 8) << "NUL byte" << true;
    QTest::newRow("empty") << QByteArray() << "no root element" << true;
    // A byte order mark followed by white space must give the same error as a file without bytes.
    QTest::newRow("blanks only") << QByteArray("\xEF\xBB\xBF \n\t") << "no root element" << true;
    QTest::newRow("second root") << QByteArray("<kml/><kml><Placemark/></kml>") << "second root element" << true;
    QTest::newRow("wrong closing tag") << QByteArray("<kml><Document></Folder></kml>") << "invalid closing tag" << true;
    // 0x81 followed by a space is no GB2312 character, and in UTF-8 0x81 can't start one, so
    // neither reading of the bytes works.
    QTest::newRow("neither gb2312 nor utf-8")
        << QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\"?><kml><name>\x81\x20</name></kml>")
        << "neither valid gb2312" << false;
    // 0xE5 opens a three-byte UTF-8 sequence, but one continuation byte follows before the "<".
    QTest::newRow("not utf-8") << QByteArray("<kml><name>\xE5\x8C</name></kml>") << "not valid UTF-8" << false;
}

// Reads one row's bytes and checks the failure from three sides: the message, whether there is an
// offset, and the state of the context.
void TestKmlHostile::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(bool, hasOffset);
    auto read = readBytes(bytes);
    QVERIFY(!read->ok);
    QVERIFY2(read->context.errorString.contains(message), qPrintable(read->context.errorString));
    // Compared as a bool in both directions: a row without an offset fails if one is reported.
    // Offset 0 counts as present.
    QCOMPARE(read->context.errorOffset >= 0, hasOffset);
    // A refused file leaves the context as constructed.
    QVERIFY(read->context.folderStack.isEmpty());
    QVERIFY(!read->context.styleSheet);
    // Lines of /etc/passwd, which the external entity row names, start with text such as "root:".
    // Finding it here would mean that the file was opened and its content leaked into the message.
    QVERIFY(!read->context.errorString.contains(QStringLiteral("root:")));
}

// A character reference to a character XML 1.0 does not allow, or one that
// is malformed, is refused at the byte of its "&", as a raw NUL is; those XML
// allows are read.
void TestKmlHostile::characterReferencesXmlForbids_data()
{
    // The reference is placed between the letters "a" and "b", so an allowed one reads as "a", the
    // character, "b".
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<bool>("inAttribute");
    QTest::addColumn<QString>("read"); // null when refused
    // QString() is null, not just empty, and the test body tells refused rows from readable ones
    // by isNull().
    QTest::newRow("zero") << QByteArray("&#0;") << false << QString();
    QTest::newRow("hex zero") << QByteArray("&#x0;") << false << QString();
    QTest::newRow("no digits") << QByteArray("&#;") << false << QString();
    QTest::newRow("hex without digits") << QByteArray("&#x;") << false << QString();
    // XML takes a lower-case x alone as the mark of a hexadecimal reference.
    QTest::newRow("capital X") << QByteArray("&#X41;") << false << QString();
    QTest::newRow("no semicolon") << QByteArray("&#65 ") << false << QString();
    QTest::newRow("control") << QByteArray("&#1;") << false << QString();
    // Code points U+D800 to U+DFFF are halves of UTF-16 pairs and no characters of their own.
    QTest::newRow("surrogate") << QByteArray("&#xD800;") << false << QString();
    QTest::newRow("U+FFFE") << QByteArray("&#xFFFE;") << false << QString();
    // 1114112 is 0x110000, one past the last Unicode code point, 0x10FFFF.
    QTest::newRow("past U+10FFFF") << QByteArray("&#1114112;") << false << QString();
    // The number doesn't fit in 64 bits. Digits summed up without an overflow check could wrap
    // round to an allowed character.
    QTest::newRow("huge") << QByteArray("&#99999999999999999999;") << false << QString();
    QTest::newRow("zero in an attribute") << QByteArray("&#0;") << true << QString();
    // Tab, line feed and carriage return are the control characters below U+0020 that XML 1.0
    // allows.
    QTest::newRow("tab") << QByteArray("&#9;") << false << QStringLiteral("a\tb");
    QTest::newRow("letter") << QByteArray("&#x41;") << false << QStringLiteral("aAb");
    QTest::newRow("Chinese") << QByteArray("&#21271;") << false << QStringLiteral("a北b");
    // The character lies beyond 16 bits and takes two QChars, hence fromUcs4() for the expected
    // text.
    QTest::newRow("last character") << QByteArray("&#x10FFFF;") << false
                                    << QStringLiteral("a") + QString::fromUcs4(U"\U0010FFFF") + QStringLiteral("b");
    QTest::newRow("letter in an attribute") << QByteArray("&#65;") << true << QStringLiteral("aAb");
}

// Puts the reference into a field name or a description in an otherwise valid placemark, so the
// reference alone decides whether the read succeeds.
void TestKmlHostile::characterReferencesXmlForbids()
{
    QFETCH(QByteArray, reference);
    QFETCH(bool, inAttribute);
    QFETCH(QString, read);
    // Cutting the closing tag off an empty document leaves its head open for the placemark. This
    // relies on kml() ending with exactly "</kml>\n"; the tag is added again at the end of bytes.
    const QByteArray head = kml("").replace("</kml>\n", "")
                            + (inAttribute ? "<Placemark><ExtendedData><Data name=\"a" : "<Placemark><description>a");
    const QByteArray bytes = head + reference
                             + (inAttribute ? "b\"><value>v</value></Data></ExtendedData>" : "b</description>")
                             + "<Point><coordinates>1,2</coordinates></Point></Placemark></kml>\n";
    auto result = readBytes(bytes);
    if (read.isNull()) {
        QVERIFY(!result->ok);
        QVERIFY2(result->context.errorString.contains(QStringLiteral("character reference")),
                 qPrintable(result->context.errorString));
        // head ends with the letter "a", so its size is the index of the "&" that follows.
        QCOMPARE(result->context.errorOffset, qint64(head.size()));
        QVERIFY(result->context.folderStack.isEmpty());
        return;
    }
    QVERIFY2(result->ok, qPrintable(result->context.errorString));
    QCOMPARE(result->features().size(), 1);
    // A Data name becomes a field of the definition, so the decoded attribute shows up as the last
    // field name.
    if (inAttribute)
        QCOMPARE(result->context.featureDefn.names().last(), read);
    else
        QCOMPARE(result->features().first()->GetDescription(), read);
}

// Checks that the limit in the context is applied, without writing a file of the default limit's
// size.
void TestKmlHostile::sizeLimit()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.kml"));
    // One placemark is 68 bytes, so 100 of them make 6800 bytes, well above the 1000 set below.
    QVERIFY(writeFile(
        path, kml(QByteArray("<Placemark><Point><coordinates>1,2</coordinates></Point></Placemark>").repeated(100))));
    KaKML::KaKMLReadContext context;
    // Guards the default: a limit below 100 MiB would turn away large but ordinary files.
    QVERIFY(context.maxFileSize >= 100 * 1024 * 1024);
    context.maxFileSize = 1000;
    QVERIFY(!KaKML::KaKMLReader().Read(path, context));
    QVERIFY2(context.errorString.contains(QStringLiteral("larger than")), qPrintable(context.errorString));
    QVERIFY(context.folderStack.isEmpty());
}

namespace
{
// Returns the size of the process's address space in bytes, or -1 if it can't be read. RLIMIT_AS
// limits this same quantity, so the caller can add headroom to it.
qint64 addressSpaceInUse()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line looks like "VmSize:   123456 kB". Dropping the 7 characters of the label and
        // the blanks leaves "123456 kB", and the first word times 1024 gives bytes.
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}
}

// A file larger than the memory left: the read fails with a message and the
// process goes on (it reads another file afterwards). Run in a child whose
// address space is capped a little above what it already uses.
void TestKmlHostile::outOfMemoryEndsTheReadOnly()
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.kml"));
    const QString small = dir.filePath(QStringLiteral("small.kml"));
    // A placemark with its line feed is 168 bytes, so the file is about 25 MB. Its bytes fit in
    // the headroom given below; what the read builds from them has to exceed it.
    QVERIFY(writeFile(big,
                      kml("<Document>"
                          + QByteArray("<Placemark><name>p</name><ExtendedData><Data name=\"k\"><value>v</value></Data>"
                                       "</ExtendedData><LineString><coordinates>1,2 3,4 5,6</coordinates></LineString>"
                                       "</Placemark>\n")
                                .repeated(150000)
                          + "</Document>")));
    QVERIFY(writeFile(small, kml("<Placemark><Point><coordinates>1,2</coordinates></Point></Placemark>")));
    // Measured before the fork, as the child starts with a copy of this address space.
    const qint64 inUse = addressSpaceInUse();
    QVERIFY(inUse > 0);
    // Output still buffered would be copied into the child and could be written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    // A failing QVERIFY would merely return, and the child would go on running the remaining
    // tests. It reports through its exit code instead: 2 for a read that succeeded, 3 for a wrong
    // message or a context not emptied, 4 for a failed second read. _exit() also skips the
    // destructor of dir, whose files belong to the parent.
    if (child == 0) {
        // Soft and hard limit are both set to the size in use plus 48 MiB.
        const rlimit cap{rlim_t(inUse + 48 * 1024 * 1024), rlim_t(inUse + 48 * 1024 * 1024)};
        setrlimit(RLIMIT_AS, &cap);
        KaKML::KaKMLReadContext context;
        const bool read = KaKML::KaKMLReader().Read(big, context);
        if (read)
            _exit(2);
        if (!context.errorString.startsWith(QStringLiteral("not enough memory to read "))
            || !context.folderStack.isEmpty() || context.styleSheet || context.spatialIndex)
            _exit(3);
        auto after = readFile(small);
        _exit(after->ok && after->features().size() == 1 ? 0 : 4);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    // An uncaught exception or a crash ends the child by a signal, so that is told apart from the
    // exit codes before they are looked at.
    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestKmlHostile::missingAndSpecialFiles()
{
    QTemporaryDir dir;
    auto missing = readFile(dir.filePath(QStringLiteral("none.kml")));
    QVERIFY(!missing->ok);
    QVERIFY(missing->context.errorString.startsWith(QStringLiteral("Failed to open file: ")));
    // A FIFO nobody writes to would block a plain read forever.
    const QString fifo = dir.filePath(QStringLiteral("pipe.kml"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Catches a read that gives up late. One that blocks for good would not get as far as the
    // check.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!readFile(fifo)->ok);
    QVERIFY(timer.elapsed() < 5000);
    // The path of a directory exists but is no regular file.
    QVERIFY(!readFile(dir.path())->ok);
}

// Names a local server and a pipe from styles, a network link and an overlay, then checks that the
// read succeeds and that the server had no visitor.
void TestKmlHostile::referencesAreNeverFollowed()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    QTemporaryDir dir;
    // Opening a pipe without a writer blocks, so following this reference would show as a hang.
    const QString fifo = dir.filePath(QStringLiteral("icon.png"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto read =
        readBytes(kml("<Document><Style id=\"s\"><IconStyle><Icon><href>" + base
                      + "/icon.png</href></Icon></IconStyle></Style>"
                        "<Style id=\"f\"><IconStyle><Icon><href>"
                      + QFile::encodeName(fifo)
                      + "</href></Icon></IconStyle></Style>"
                        "<NetworkLink><Link><href>"
                      + base
                      + "/more.kml</href></Link></NetworkLink>"
                        "<GroundOverlay><Icon><href>"
                      + base
                      + "/o.png</href></Icon></GroundOverlay>"
                        "<Placemark><styleUrl>#f</styleUrl><Point><coordinates>1,2</coordinates></Point></Placemark>"
                        "</Document>"));
    QVERIFY(read->ok);
    // The address is kept as text, exactly as written in the file.
    QCOMPARE(read->styles->GetStyle("s", false)->GetSymbol<KaStyleContext::KaIconSymbolContent>()->Uri().get(),
             (base + "/icon.png").toStdString());
    // Returns false when 300 ms pass without a connection, which leaves time for a request started
    // in the background.
    QVERIFY(!server.waitForNewConnection(300));
}

// No window or display is needed here. The moc output is included below because the Q_OBJECT class
// is defined in a source file.
QTEST_GUILESS_MAIN(TestKmlHostile)
#include "tst_kml_hostile.moc"
