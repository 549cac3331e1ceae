#pragma once

// Shapefiles written byte by byte, for what GDAL's writer never makes: a
// .dbf with two fields of one name or blank ones (as writers that cut names
// to ten bytes leave them), MultiPatch shapes, more shapes than records.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector3D>

namespace KaTest
{
inline QByteArray littleEndian(qint64 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
    return out;
}

inline QByteArray bigEndian32(qint32 value)
{
    QByteArray out;
    for (int i = 3; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xff);
    return out;
}

inline QByteArray doubles(const QList<double>& values)
{
    QByteArray out;
    for (double v : values)
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
}

struct DbfField
{
    QByteArray name;
    char type; // 'C' text, 'N' number, 'F', 'D', 'L'
    int length;
    int decimals = 0;
};

// A .dbf of the fields and rows (each value as stored, padded here).
inline QByteArray dbfBytes(const QList<DbfField>& fields, const QList<QList<QByteArray>>& rows)
{
    int recordLength = 1;
    for (const DbfField& f : fields)
        recordLength += f.length;
    QByteArray out;
    out += char(3);
    out += QByteArray::fromHex("7e0101");
    out += littleEndian(rows.size(), 4);
    out += littleEndian(32 + 32 * fields.size() + 1, 2);
    out += littleEndian(recordLength, 2);
    out += QByteArray(20, '\0');
    for (const DbfField& f : fields) {
        out += f.name.leftJustified(11, '\0', true);
        out += f.type;
        out += QByteArray(4, '\0');
        out += char(f.length);
        out += char(f.decimals);
        out += QByteArray(14, '\0');
    }
    out += '\r';
    for (const QList<QByteArray>& row : rows) {
        out += ' ';
        for (int i = 0; i < fields.size(); ++i)
            out += fields[i].type == 'C' ? row.value(i).leftJustified(fields[i].length, ' ', true)
                                         : row.value(i).rightJustified(fields[i].length, ' ', true);
    }
    out += char(0x1a);
    return out;
}

// base.shp and base.shx of the shapes (each record's content after its
// shape type), all of one type.
inline void writeShapes(const QString& base, int shapeType, const QList<QByteArray>& shapes)
{
    QByteArray records;
    QByteArray index;
    for (int i = 0; i < shapes.size(); ++i) {
        const QByteArray content = littleEndian(shapeType, 4) + shapes[i];
        index += bigEndian32(50 + records.size() / 2) + bigEndian32(content.size() / 2);
        records += bigEndian32(i + 1) + bigEndian32(content.size() / 2) + content;
    }
    auto header = [shapeType](int length) {
        return bigEndian32(9994) + QByteArray(20, '\0') + bigEndian32(length / 2) + littleEndian(1000, 4)
               + littleEndian(shapeType, 4) + doubles({-180, -90, 180, 90, 0, 0, 0, 0});
    };
    for (const auto& file : {qMakePair(QStringLiteral(".shp"), header(100 + records.size()) + records),
                             qMakePair(QStringLiteral(".shx"), header(100 + index.size()) + index)}) {
        QFile out(base + file.first);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(file.second);
    }
}

inline QByteArray pointShape(double x, double y)
{
    return doubles({x, y});
}

// A MultiPatch shape of parts (part type: 0 triangle strip, 1 triangle fan,
// 2 outer ring) of x, y, z points.
inline QByteArray multiPatchShape(const QList<QPair<int, QList<QVector3D>>>& parts)
{
    QList<QVector3D> points;
    for (const auto& part : parts)
        points += part.second;
    double minX = points[0].x(), minY = points[0].y(), maxX = minX, maxY = minY, minZ = points[0].z(), maxZ = minZ;
    for (const QVector3D& p : points) {
        minX = qMin<double>(minX, p.x());
        maxX = qMax<double>(maxX, p.x());
        minY = qMin<double>(minY, p.y());
        maxY = qMax<double>(maxY, p.y());
        minZ = qMin<double>(minZ, p.z());
        maxZ = qMax<double>(maxZ, p.z());
    }
    QByteArray out = doubles({minX, minY, maxX, maxY}) + littleEndian(parts.size(), 4) + littleEndian(points.size(), 4);
    int start = 0;
    for (const auto& part : parts) {
        out += littleEndian(start, 4);
        start += part.second.size();
    }
    for (const auto& part : parts)
        out += littleEndian(part.first, 4);
    for (const QVector3D& p : points)
        out += doubles({p.x(), p.y()});
    out += doubles({minZ, maxZ});
    for (const QVector3D& p : points)
        out += doubles({p.z()});
    return out;
}
}
