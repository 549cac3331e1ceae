// Expanding tile URL templates with their tokens against building the same
// URLs with plain QString::arg. For every template of the built-in basemap
// list (and a few offset forms, reported apart) both build the URLs of the
// same 100,000 tile keys, token included; runs are interleaved and the median
// of 5 is reported. Prints one line per template: ns per URL of each and the
// ratio.
#include "KaBaseMapServices.h"
#include "KaMapInfo.h"
#include "KaTileUrlTemplate.h"
#include "KaTokenGenerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QVector>

#include <algorithm>
#include <cstdio>

namespace
{
const int kKeys = 100000;

// One URL template prepared for both sides: ours expands it directly, while format and codes feed
// plainUrl. Entry i of order and of codes describes the value that goes into placeholder %(i+1) of
// format, so the three must be filled together.
struct Case
{
    QString name;
    KaTileUrlTemplate ours;
    // The same URL by hand: a format with %1.. and the values in order.
    QString format;
    QStringList order;  // names of the values: level, col, row, -col, -row, token, sub
    QVector<int> codes; // the same as small numbers, so the plain build does no text compares
    QStringList subDomains;
    KaTokenFunction token;
};

// The %n format a developer would write for this template (made once, untimed).
void plainFormat(const QString& urlTemplate, QString* format, QStringList* order)
{
    // Matching is by exact text, spaces included, and several spellings lead to one value: {z} and
    // {level} both give level. A placeholder not listed here stays in the format as it is.
    static const QList<QPair<QString, QString>> names{
        {"{subDomain}", "sub"}, {"{level}", "level"}, {"{col}", "col"},        {"{row}", "row"},
        {"{-col}", "-col"},     {"{-row}", "-row"},   {"{z}", "level"},        {"{x}", "col"},
        {"{y}", "row"},         {"{-x}", "-col"},     {"{-y}", "-row"},        {"{token}", "token"},
        {"{y+1}", "row+1"},     {"{x - 2}", "col-2"}, {"{level+1}", "level+1"}};
    QString text = urlTemplate;
    int n = 1;
    for (;;) {
        int best = -1;
        QPair<QString, QString> found;
        for (const auto& name : names) {
            const int at = text.indexOf(name.first);
            if (at >= 0 && (best < 0 || at < best)) {
                best = at;
                found = name;
            }
        }
        if (best < 0)
            break;
        // In "%%1" only the %1 part is replaced, so n = 3 leaves "%3". A placeholder that occurs
        // twice gets two numbers and two entries in order.
        text.replace(best, found.first.size(), QStringLiteral("%%1").arg(n++));
        order->append(found.second);
    }
    *format = text;
}

// The position of a name here is its case number in plainUrl, so the list and that switch must
// change together. The last one, token at 9, is handled by the default branch.
const QStringList kValueNames{"level", "col", "row", "-col", "-row", "row+1", "col-2", "level+1", "sub", "token"};

QString plainUrl(const Case& c, const KaTileKey& key)
{
    // Tiles along one side at this level, needed for the flipped values: at level 3 size is 8, so
    // row 2 becomes 8 - 2 - 1 = 5.
    const qint64 size = qint64(1) << key.level();
    QString values[9];
    QString token;
    bool tokenMade = false;
    for (int i = 0; i < c.codes.size(); ++i) {
        switch (c.codes.at(i)) {
        case 0:
            values[i] = QString::number(key.level());
            break;
        case 1:
            values[i] = QString::number(key.column());
            break;
        case 2:
            values[i] = QString::number(key.row());
            break;
        case 3:
            values[i] = QString::number(size - key.column() - 1);
            break;
        case 4:
            values[i] = QString::number(size - key.row() - 1);
            break;
        case 5:
            values[i] = QString::number(key.row() + 1);
            break;
        case 6:
            values[i] = QString::number(key.column() - 2);
            break;
        case 7:
            values[i] = QString::number(key.level() + 1);
            break;
        case 8:
            // Picked anew for each placeholder; a template with {subDomain} needs a list that is
            // not empty.
            values[i] = c.subDomains.at(QRandomGenerator::global()->bounded(c.subDomains.size()));
            break;
        default:
            // Made at the first use and kept, so a URL calls the token function at most once and a
            // template without a token never pays for it.
            if (!tokenMade) {
                token = c.token(key);
                tokenMade = true;
            }
            values[i] = token;
        }
    }
    // The arg overload with several strings fills all placeholders in one pass, so a percent sign
    // inside a token is not taken for a later placeholder. The branches cover three to six values;
    // a longer template needs one more.
    switch (c.codes.size()) {
    case 3:
        return c.format.arg(values[0], values[1], values[2]);
    case 4:
        return c.format.arg(values[0], values[1], values[2], values[3]);
    case 5:
        return c.format.arg(values[0], values[1], values[2], values[3], values[4]);
    default:
        return c.format.arg(values[0], values[1], values[2], values[3], values[4], values[5]);
    }
}

QVector<KaTileKey> makeKeys()
{
    QVector<KaTileKey> keys;
    // A fixed seed gives the same sequence in every run, which keeps results comparable.
    QRandomGenerator random(7);
    for (int i = 0; i < kKeys; ++i) {
        // The upper bound is exclusive: levels run from 1 to 18, and columns and rows from 0 to
        // 2^level - 1, at most 262143.
        const int level = random.bounded(1, 19);
        keys.append(KaTileKey(level, random.bounded(0, 1 << level), random.bounded(0, 1 << level)));
    }
    return keys;
}

// Returns the mean nanoseconds per URL. Adding each length to sink, which main prints at the end,
// keeps the compiler from dropping the work as unused.
double timeOurs(const Case& c, const QVector<KaTileKey>& keys, qint64* sink)
{
    QElapsedTimer timer;
    timer.start();
    for (const KaTileKey& key : keys)
        *sink += c.ours.expand(key).size();
    return double(timer.nsecsElapsed()) / keys.size();
}

// The same loop as timeOurs, so that its own cost weighs equally on both sides.
double timePlain(const Case& c, const QVector<KaTileKey>& keys, qint64* sink)
{
    QElapsedTimer timer;
    timer.start();
    for (const KaTileKey& key : keys)
        *sink += plainUrl(c, key).size();
    return double(timer.nsecsElapsed()) / keys.size();
}

// Sorts its own copy, leaving the caller's runs in order. Five values give the one at index 2; the
// list must not be empty.
double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

Case makeCase(const QString& name, const QString& urlTemplate, const QStringList& subDomains,
              const KaTokenFunction& token)
{
    // The initialisers follow the order of Case's members. The format, order and codes start empty
    // and are filled just below, outside any timing.
    Case c{
        name, KaTileUrlTemplate(urlTemplate, subDomains, token), QString(), QStringList(), QVector<int>(), subDomains,
        token};
    plainFormat(urlTemplate, &c.format, &c.order);
    for (const QString& value : c.order)
        c.codes.append(kValueNames.indexOf(value));
    return c;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QFile file(QStringLiteral(":/map/basemap.json"));
    file.open(QIODevice::ReadOnly);
    const QJsonObject list = KaBaseMapServices::fillEmbeddedList(QJsonDocument::fromJson(file.readAll()).object());

    QVector<Case> cases;
    for (const QJsonValue& value : list.value(QLatin1String("map_list")).toArray()) {
        const KaMapInfo info(value.toObject());
        for (int type : {1, 2, 4}) {
            if (!info.haveType(type))
                continue;
            // A type can give two cases, its own URL and its label's, each with its own
            // sub-domains and token function.
            for (bool label : {false, true}) {
                const QString text = label ? info.label(type) : info.url(type);
                if (text.isEmpty())
                    continue;
                const QStringList subs = label ? info.labelUrlSubDomain(type) : info.urlSubDomain(type);
                cases.append(
                    makeCase(QStringLiteral("map %1 type %2%3").arg(info.id()).arg(type).arg(label ? " label" : ""),
                             text, subs, KaTokenGenerator::GetGenerateTokenFun(info, type, label)));
            }
        }
    }
    const KaTokenFunction none = KaTokenGenerator::GetGenerateNullTokenFun();
    QVector<Case> offsetCases{
        makeCase(QStringLiteral("offset {y+1}"), QStringLiteral("https://tiles.example/{z}/{x}/{y+1}.png"), {}, none),
        makeCase(QStringLiteral("offset {x - 2} {level+1}"),
                 QStringLiteral("https://tiles.example/{level+1}/{x - 2}/{y}.png"), {}, none)};

    const QVector<KaTileKey> keys = makeKeys();
    // The two must build the same text (one sub-domain so the pick cannot differ).
    for (const Case& c : cases + offsetCases) {
        // Rebuilt with a single sub-domain, the random pick can only be index 0; a template
        // without sub-domains keeps its empty list.
        Case check =
            makeCase(c.name, c.ours.text(), c.subDomains.isEmpty() ? c.subDomains : QStringList{"tiles1"}, c.token);
        for (int i = 0; i < 100; ++i) {
            // Each side makes its own token, so the token function must return the same text for
            // the same key. A difference ends the program with 1 before anything is timed.
            if (check.ours.expand(keys.at(i)) != plainUrl(check, keys.at(i))) {
                std::printf("MISMATCH %s:\n  %s\n  %s\n", qPrintable(c.name), qPrintable(check.ours.expand(keys.at(i))),
                            qPrintable(plainUrl(check, keys.at(i))));
                return 1;
            }
        }
    }

    qint64 sink = 0;
    auto report = [&](const QVector<Case>& group, const char* title) {
        std::printf("%s\n%-28s %10s %10s %7s\n", title, "template", "ours ns", "plain ns", "ratio");
        for (const Case& c : group) {
            QVector<double> ours, plain;
            // Alternating the two within each run spreads a slow change in the machine's load over
            // both.
            for (int run = 0; run < 5; ++run) {
                ours.append(timeOurs(c, keys, &sink));
                plain.append(timePlain(c, keys, &sink));
            }
            const double o = median(ours), p = median(plain);
            // A ratio below 1 means ours took less time per URL than the plain build.
            std::printf("%-28s %10.0f %10.0f %7.2f%s\n", qPrintable(c.name), o, p, o / p,
                        c.ours.usesStepwiseExpansion() ? "  (step by step)" : "");
        }
    };
    report(cases, "Built-in list, 100000 keys, median of 5 interleaved runs:");
    report(offsetCases, "Offset forms (regular expressions), 100000 keys:");
    std::printf("(checksum %lld)\n", sink);
    return 0;
}
