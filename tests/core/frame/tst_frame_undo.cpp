#include "KaCommand.h"
#include "KaCoreModule.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QThread>
#include <QUndoStack>
#include <QtConcurrentMap>
#include <QTest>

namespace
{
int g_liveCommands = 0;

class CountingCommand : public KaCommand
{
public:
    explicit CountingCommand(int* value, QUndoCommand* parent = nullptr)
        : KaCommand(parent)
        , m_value(value)
    {
        ++g_liveCommands;
        setText(tr("created Feature"));
    }
    ~CountingCommand() override { --g_liveCommands; }
    void redoStep() override { ++*m_value; }
    void undoStep() override { --*m_value; }

private:
    int* m_value;
};

class PictureCommand : public KaCommand
{
public:
    QIcon icon() const override { return QIcon(QStringLiteral(":/Resource/Command/move.svg")); }
};

QString uuidFor(int)
{
    return KaCoreModule::uuid();
}

QImage rendered(const QString& svg, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer(svg).render(&painter);
    return image;
}
}

class TestFrameUndo : public QObject
{
    Q_OBJECT
private slots:
    void firstUniqueIdIsOne()
    {
        QCOMPARE(KaCoreModule::uniqueId(), 1);
        QCOMPARE(KaCoreModule::uniqueId(), 2);
        QCOMPARE(KaCoreModule::uniqueId(), 3);
    }

    void defaultIconIsEmptyDocument()
    {
        int value = 0;
        CountingCommand command(&value);
        const QIcon icon = command.icon();
        QVERIFY(!icon.isNull());
        const QImage shown = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(shown, rendered(QStringLiteral(":/Resource/Command/empty.svg"), QSize(16, 16)));

        PictureCommand own;
        const QImage ownShown =
            own.icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(ownShown != shown);
    }

    void translationContext() { QCOMPARE(KaCommand::tr("removed feature"), QStringLiteral("removed feature")); }

    void sharedStackOwnsCommands()
    {
        int value = 0;
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        QVERIFY(stack);
        QCOMPARE(KaCoreModule::undoStackInstance(), stack);
        stack->push(new CountingCommand(&value));
        QCOMPARE(value, 1); // pushing runs redo()
        auto* parent = new CountingCommand(&value);
        new CountingCommand(&value, parent);
        stack->push(parent);
        QCOMPARE(g_liveCommands, 3);
        QCOMPARE(stack->count(), 2);
        QCOMPARE(stack->text(0), QStringLiteral("created Feature"));
        stack->undo();
        stack->undo();
        QCOMPARE(value, 0);
        stack->redo();
        QCOMPARE(value, 1);

        KaCoreModule::undoStackRelease();
        QCOMPARE(g_liveCommands, 0);

        QUndoStack* fresh = KaCoreModule::undoStackInstance();
        QVERIFY(fresh);
        QCOMPARE(fresh->count(), 0);
        KaCoreModule::undoStackRelease();
        // Releasing without a stack does nothing.
        KaCoreModule::undoStackRelease();
        QVERIFY(KaCoreModule::undoStackInstance());
        KaCoreModule::undoStackRelease();
    }

    void uuidForm()
    {
        const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        // Any thread may ask; every answer is new.
        const QList<QString> made = QtConcurrent::blockingMapped<QList<QString>>(QVector<int>(400).toList(), uuidFor);
        QSet<QString> seen;
        for (const QString& id : made) {
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), made.size());
    }
};

QTEST_MAIN(TestFrameUndo)
#include "tst_frame_undo.moc"
