#pragma once

// The map status bar's read-outs (the line about tiles that cannot be
// fetched, the basemap's name), drawn in the test's own process as the
// program draws them, to be looked for in screen grabs of the real program. Header only: the including program links
// KaCore.

#include "KaMapStatusBar.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTranslator>
#include <QWidget>

#include <functional>

namespace KaTest
{
// One read-out of the map status bar as the bar draws it with the program's
// style sheet (its shadow included), cut to its ink: set gives the bar the
// one value it shows. With lastPixels, cut to the last that many pixels of
// it (the end of a line names the reason). Translated by the translators
// installed and by the .qm file qm, installed only while the bar takes the
// words. Its text in line when one is given. The read-out is the label
// named labelName, or else the last one shown.
inline QImage statusAsDrawn(const std::function<void(KaMapStatusBar*)>& set, const QString& qm = QString(),
                            int lastPixels = 0, QString* line = nullptr, const QString& labelName = QString())
{
    QTranslator translation;
    if (!qm.isEmpty()) {
        translation.load(qm);
        QCoreApplication::installTranslator(&translation);
    }
    QWidget host;
    QFile style(QStringLiteral(":/style/default.qss"));
    style.open(QIODevice::ReadOnly);
    host.setStyleSheet(QString::fromUtf8(style.readAll()));
    host.resize(1000, 40);
    auto* bar = new KaMapStatusBar(&host);
    bar->setObjectName(QStringLiteral("Ka_Map_StatusBar"));
    bar->setFixedWidth(1000);
    set(bar);
    QCoreApplication::removeTranslator(&translation);
    host.show();
    QCoreApplication::processEvents();
    QLabel* label = labelName.isEmpty() ? nullptr : bar->findChild<QLabel*>(labelName);
    for (QLabel* each : bar->findChildren<QLabel*>())
        if (labelName.isEmpty() && each->isVisible())
            label = each;
    if (!label)
        return QImage();
    if (line)
        *line = label->text();
    const QImage all = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect area(label->mapTo(&host, QPoint(0, 0)), label->size());
    // The ink: rows and columns darker than the bar.
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (all.pixelColor(x, y).lightness() < 150)
                ink |= QRect(x, y, 1, 1);
    if (lastPixels > 0)
        ink.setLeft(qMax(ink.left(), ink.right() - lastPixels));
    return all.copy(ink.adjusted(-1, -1, 1, 1));
}

// The line about tiles that cannot be fetched (error: a QNetworkReply
// error), as statusAsDrawn draws it.
inline QImage tileProblemAsDrawn(int error, const QString& qm = QString(), int lastPixels = 0, QString* line = nullptr)
{
    return statusAsDrawn([error](KaMapStatusBar* bar) { bar->setTileProblem(error); }, qm, lastPixels, line,
                         QStringLiteral("Ka_Map_TileProblem"));
}
}
