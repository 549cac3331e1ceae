#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QString>

class QProcess;

// Helpers every test may use. The program folder of a test run comes from
// KALMORA_PROGRAM_DIR (set by CTest; for a test started by hand, a folder of
// its own under the temporary folder); it is emptied once at start so each
// run begins on a fresh installation.
namespace KaTest
{
// Clears and recreates the test's program folder; returns its path. Sets
// KALMORA_PROGRAM_DIR to it when it was not set.
QString resetProgramDir();
// Folder of the test's sources, for committed fixtures.
QString sourceDir();
// Folder of tests/support, for shared scripts such as the local HTTP server.
QString supportDir();
// How long a test waits for something that must come (a tool's end, a
// thread's, a signal): the test's own time limit (CTest sets it as QtTest's
// limit per function), so that only a hang ends a wait, never a busy machine.
int patienceMs();
// Runs a command-line tool with arguments; returns its standard output, or a
// null string when it could not start or exited with a non-zero code.
QString runTool(const QString& program, const QStringList& arguments, int timeoutMs = patienceMs());
// Runs a tool to its end with the variables of setting set on top of the
// test's environment; its standard output goes to *output. Returns its exit
// code, or -1 when it could not start, crashed or was still running after
// timeoutMs (then it is killed).
int runToolFor(const QString& program, const QStringList& arguments, QByteArray* output, int timeoutMs,
               const QList<QPair<QByteArray, QByteArray>>& setting = {});
// Writes shp, a point shapefile in EPSG:4326 with UTF-8 texts and one
// field, ka_name, holding names (point n at first + n * step), through
// ogr2ogr from a GeoJSON file beside it; false when it was not made.
bool writePointShapefile(const QString& shp, const QStringList& names, QPointF first, QPointF step);
// The line of child's output that starts with prefix, read as it comes
// (trimmed); empty when the child ended or fell silent for a minute first.
QByteArray childLine(QProcess& child, const QByteArray& prefix);
// Starts `openssl s_server -HTTP` on 127.0.0.1 with a fresh self-signed certificate,
// answering with the files of dir (each holds a whole HTTP response); returns its
// https origin, or a null string when it did not come up.
QString startSelfSignedHttpsServer(QProcess& server, const QString& dir);
// The same server with a given certificate and key (paths inside dir or absolute).
QString startHttpsServer(QProcess& server, const QString& dir, const QString& cert, const QString& key);
// Makes a certificate authority (ca.pem, ca.key) in dir and a server certificate
// <name>.pem / <name>.key signed by it for the host names and addresses in
// subjectAltName (e.g. "IP:127.0.0.1"); false when openssl failed.
bool makeCaSignedCertificate(const QString& dir, const QString& name, const QString& subjectAltName);
}

// The main of a test program that is also the child its tests start: with
// the variable set, it runs child(argc, argv) in place of the tests.
#define KA_TEST_MAIN_WITH_CHILD(TestObject, variable, child)                                                           \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        if (qEnvironmentVariableIsSet(variable))                                                                       \
            return child(argc, argv);                                                                                  \
        QApplication app(argc, argv);                                                                                  \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
