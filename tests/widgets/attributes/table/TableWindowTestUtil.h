#pragma once

// The attribute window shown offscreen, and answers to the modal dialogs it opens.

#include "KaTestSupport.h"
#include "KaAttributeTableModel.h"
#include "KaAttributeTableWidget.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <functional>
#include <memory>

namespace TableTest
{
// Runs once the next modal dialog is up (message box or export dialog).
inline void whenModal(std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act]() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

// Answers the next message box with Ok and records its text.
inline void answerMessage(QString* text)
{
    whenModal([text](QWidget* box) {
        QStringList texts;
        for (QLabel* label : box->findChildren<QLabel*>())
            texts << label->text();
        *text = texts.join('\n');
        if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->accept();
    });
}

struct Table
{
    std::unique_ptr<KaAttributeWidget> window;
    KaAttributeTableWidget* table = nullptr;
};

// Shows the layer's window and waits until its first rows are in.
inline bool show(Table& t, KaVectorLayer* layer)
{
    t.window.reset(new KaAttributeWidget(layer));
    t.table = t.window->attributeTableWidget();
    t.window->resize(800, 600);
    t.window->show();
    QSignalSpy thawed(t.table->attributeModel(), &KaAttributeTableModel::sigFrozenEnd);
    return thawed.wait(KaTest::patienceMs()) && t.table->isEnabled();
}

inline QAction* action(KaAttributeTableWidget* table, const QString& text)
{
    for (QAction* a : table->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// The row showing feature fid (its id in the first column), or -1.
inline int rowOfFeature(const QAbstractItemModel* model, qint64 fid)
{
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->data(model->index(row, 0)).toLongLong() == fid)
            return row;
    return -1;
}

inline void clickRow(KaAttributeTableWidget* table, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QHeaderView* header = table->verticalHeader();
    const QPoint at(header->width() / 2, header->sectionViewportPosition(row) + header->sectionSize(row) / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
}

inline QList<qint64> rowIds(KaAttributeTableWidget* table, QList<int> rows)
{
    QList<qint64> ids;
    for (int row : rows)
        ids << table->model()->data(table->model()->index(row, 0)).toLongLong();
    return ids;
}

// The delegate's editor open in the table.
inline QWidget* openEditor(KaAttributeTableWidget* table)
{
    for (QWidget* child : table->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            return child;
    return nullptr;
}

inline QString labelText(Table& t)
{
    return t.window->findChild<QLabel*>("label")->text();
}
}
