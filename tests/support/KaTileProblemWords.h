#pragma once

// The map status bar's line about tiles that cannot be fetched, drawn in the
// test's own process as the program draws it, to be looked for in screen
// grabs of the real program. Header only: the including program links
// KaCore.

#include "KaMapStatusBar.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTranslator>
#include <QWidget>

namespace KaTest
{
// The line for error (a QNetworkReply error) as the status bar draws it with
// the program's style sheet, cut to its ink; with lastPixels, to the last
// that many pixels of it (the end names the reason). Translated by the
// translators installed and by the .qm file qm, which is installed only
// while the bar takes the words. Its text in line when one is given.
inline QImage tileProblemAsDrawn(int error, const QString& qm = QString(), int lastPixels = 0, QString* line = nullptr)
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
    bar->setTileProblem(error);
    QCoreApplication::removeTranslator(&translation);
    host.show();
    QCoreApplication::processEvents();
    auto* label = bar->findChild<QLabel*>(QStringLiteral("Ka_Map_TileProblem"));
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
}
