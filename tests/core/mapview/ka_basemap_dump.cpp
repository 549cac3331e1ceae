// Prints a basemap file (Qt's binary JSON form) as JSON text, so tests can
// look into it with jq:  ka_basemap_dump baseMap.bin | jq '.map_list[].id'
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        QTextStream(stderr) << "usage: ka_basemap_dump <file.bin>\n";
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "cannot read " << file.fileName() << "\n";
        return 1;
    }
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QJsonDocument document = QJsonDocument::fromBinaryData(file.readAll(), QJsonDocument::Validate);
    QT_WARNING_POP
    if (document.isNull()) {
        QTextStream(stderr) << "not a binary JSON document\n";
        return 1;
    }
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    out.write(document.toJson(QJsonDocument::Indented));
    return 0;
}
