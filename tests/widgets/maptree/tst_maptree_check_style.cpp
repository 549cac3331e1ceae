#include "TstMapTree.h"

#include "KaCore.h"
#include "KaLayerDataMetadata.h"
#include "KaMapTreeCheckStyle.h"
#include "KaMapTreeItemKinds.h"
#include "KaProviderRegister.h"

#include <QFile>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace TstMapTree;

namespace
{
QImage drawn(QStyle* style, const QStyleOptionViewItem& option, const QColor& background)
{
    QImage image(24, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &option, &painter);
    return image;
}

// The largest difference of one colour channel; compositing a kept pixmap
// may round the edges of a box one step apart from drawing it in place.
int channelDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return most;
}

QImage grabbed(QWidget* widget)
{
    QCoreApplication::processEvents();
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// 0 when the tree painted with its cached boxes is, within rounding, the tree
// its plain base style paints.
int differenceFromPlainStyle(QWidget* widget)
{
    auto* cached = qobject_cast<KaMapTreeCheckStyle*>(widget->style());
    if (!cached)
        return -1;
    const QImage ours = grabbed(widget);
    std::unique_ptr<QStyle> plain(QStyleFactory::create(cached->baseStyle()->objectName()));
    widget->setStyle(plain.get());
    const QImage theirs = grabbed(widget);
    widget->setStyle(cached);
    return channelDifference(ours, theirs) <= 1 ? 0 : 1;
}

// The application's own style sheet, as the main window sets it.
QString applicationStyleSheet()
{
    QFile file(KaTest::sourceDir() + QStringLiteral("/../../../resources/app/style/default.qss"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The tree painted with its own style, and then with a plain copy of the
// base style (through the window's style sheet, if any).
QPair<QImage, QImage> oursAndPlain(QTreeView* tree, KaMapTreeCheckStyle* ours)
{
    const QImage cached = grabbed(tree);
    std::unique_ptr<QStyle> plain(QStyleFactory::create(ours->baseStyle()->objectName()));
    tree->setStyle(plain.get());
    const QImage theirs = grabbed(tree);
    tree->setStyle(ours);
    return qMakePair(cached, theirs);
}
}

// The tree's check boxes come from pixmaps drawn once per look, its names
// from layouts made once: they must show exactly what the style draws, for
// every state and palette.
class TestMapTreeCheckStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
    }

    void boxesMatchTheStyle_data()
    {
        QTest::addColumn<int>("checkState");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("base");
        for (int state : {int(Qt::Unchecked), int(Qt::PartiallyChecked), int(Qt::Checked)}) {
            const QByteArray name = QByteArray::number(state);
            QTest::newRow(name + " enabled") << state << true << false << QColor();
            QTest::newRow(name + " disabled") << state << false << false << QColor();
            QTest::newRow(name + " selected") << state << true << true << QColor();
            QTest::newRow(name + " dark base") << state << true << false << QColor(30, 40, 90);
        }
    }

    void boxesMatchTheStyle()
    {
        QFETCH(int, checkState);
        QFETCH(bool, enabled);
        QFETCH(bool, selected);
        QFETCH(QColor, base);
        std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("fusion")));
        KaMapTreeCheckStyle cached(QStyleFactory::create(QStringLiteral("fusion")));
        KaMapTreeCheckStyle::forgetLooks();

        QStyleOptionViewItem option;
        // An odd origin: the pixmap must land on the same pixels.
        option.rect = QRect(5, 3, 13, 13);
        option.palette = QApplication::palette();
        if (base.isValid()) {
            option.palette.setColor(QPalette::Base, base);
            option.palette.setColor(QPalette::Text, Qt::yellow);
        }
        option.state = QStyle::State_Active;
        option.state |= enabled ? QStyle::State_Enabled : QStyle::State_None;
        option.state |= selected ? QStyle::State_Selected : QStyle::State_None;
        option.palette.setCurrentColorGroup(enabled ? QPalette::Active : QPalette::Disabled);
        option.checkState = Qt::CheckState(checkState);
        option.state |= checkState == Qt::Checked     ? QStyle::State_On
                        : checkState == Qt::Unchecked ? QStyle::State_Off
                                                      : QStyle::State_NoChange;
        option.features = QStyleOptionViewItem::HasCheckIndicator;

        const QColor background = base.isValid() ? base : option.palette.color(QPalette::Base);
        const QImage expected = drawn(plain.get(), option, background);
        const QImage first = drawn(&cached, option, background);
        QCOMPARE(KaMapTreeCheckStyle::cachedLooks(), 1);
        const QImage second = drawn(&cached, option, background);
        QCOMPARE(KaMapTreeCheckStyle::cachedLooks(), 1);
        QVERIFY(channelDifference(first, expected) <= 1);
        QCOMPARE(second, first);

        // Another state or palette is another look, not the kept one.
        QStyleOptionViewItem other(option);
        other.palette.setColor(QPalette::Base, QColor(200, 10, 10));
        QVERIFY(channelDifference(drawn(&cached, other, Qt::white), drawn(plain.get(), other, Qt::white)) <= 1);
        QCOMPARE(KaMapTreeCheckStyle::cachedLooks(), 2);
    }

    // Names drawn from kept layouts look as the base style draws them: plain,
    // selected, disabled, with an icon, elided (Latin and Chinese), under the
    // application's style sheet or none, both directions, either elision.
    void namesMatchTheStyle_data()
    {
        QTest::addColumn<bool>("styleSheet");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("elide");
        QTest::newRow("application style sheet") << true << 260 << int(Qt::LeftToRight) << int(Qt::ElideRight);
        QTest::newRow("no style sheet") << false << 260 << int(Qt::LeftToRight) << int(Qt::ElideRight);
        QTest::newRow("narrow, all elided") << true << 90 << int(Qt::LeftToRight) << int(Qt::ElideRight);
        QTest::newRow("elided in the middle") << false << 140 << int(Qt::LeftToRight) << int(Qt::ElideMiddle);
        QTest::newRow("right to left") << false << 200 << int(Qt::RightToLeft) << int(Qt::ElideRight);
    }

    void namesMatchTheStyle()
    {
        QFETCH(bool, styleSheet);
        QFETCH(int, width);
        QFETCH(int, direction);
        QFETCH(int, elide);
        const QString sheet = applicationStyleSheet();
        QVERIFY(sheet.contains(QStringLiteral("selection-color")));

        QWidget window;
        window.setLayoutDirection(Qt::LayoutDirection(direction));
        if (styleSheet)
            window.setStyleSheet(sheet);
        auto* tree = new QTreeWidget;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(tree);
        tree->setHeaderHidden(true);
        tree->setUniformRowHeights(true);
        tree->setSelectionBehavior(QAbstractItemView::SelectRows);
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        tree->setTextElideMode(Qt::TextElideMode(elide));
        auto* style = new KaMapTreeCheckStyle;
        style->setParent(tree);
        tree->setStyle(style);

        QPixmap icon(16, 16);
        icon.fill(QColor(40, 120, 200));
        const QStringList names{
            QStringLiteral("point 1"),        QStringLiteral("selected point"),
            QStringLiteral("disabled point"), QStringLiteral("a point whose name is much longer than the tree is wide"),
            QStringLiteral("中文图层"),       QStringLiteral("一个名字很长很长的中文要素名称超过了树的宽度"),
            QStringLiteral("with icon"),      QStringLiteral("selected, disabled and long enough to be elided")};
        QList<QTreeWidgetItem*> items;
        for (int i = 0; i < names.size(); ++i) {
            auto* item = new QTreeWidgetItem(tree, {names.at(i)});
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            item->setCheckState(0, i % 3 == 0 ? Qt::Checked : i % 3 == 1 ? Qt::Unchecked : Qt::PartiallyChecked);
            items << item;
        }
        items.at(2)->setFlags(items.at(2)->flags() & ~Qt::ItemIsEnabled);
        items.at(6)->setIcon(0, QIcon(icon));
        items.at(7)->setFlags(items.at(7)->flags() & ~Qt::ItemIsEnabled);
        items.at(1)->setSelected(true);
        items.at(7)->setSelected(true);
        window.resize(width, 300);
        window.show();

        const QPair<QImage, QImage> drawn = oursAndPlain(tree, style);
        QVERIFY(style->keptTextLayouts() >= names.size() - 1);
        QVERIFY(channelDifference(drawn.first, drawn.second) <= 1);
        // Painting again draws from the kept layouts.
        const int kept = style->keptTextLayouts();
        QCOMPARE(grabbed(tree), drawn.first);
        QCOMPARE(style->keptTextLayouts(), kept);

        // A new width is a new elision.
        window.resize(width + 37, 300);
        const QPair<QImage, QImage> wider = oursAndPlain(tree, style);
        QVERIFY(channelDifference(wider.first, wider.second) <= 1);
    }

    // The tree widget paints its rows with the cached boxes: the same pixels
    // as its base style paints, checked, unchecked and partly checked rows.
    void treePaintsTheStylesBoxes()
    {
        resetProgram();
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("m:M"));
        QVERIFY(fillMixedPoints(ids.value(QStringLiteral("M")), 30));
        std::unique_ptr<TstTreeWidget> widget = newWidget();
        KaMapTreeModel* model = widget->mapTreeModel();
        KaMapTreeDataItem* layer = findItem(model, QStringLiteral("M"));
        QVERIFY(layer);
        widget->expand(layer->index());
        for (int row : {1, 3})
            QVERIFY(model->setData(model->index(row, 0, layer->index()), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(layer->checkState(), Qt::PartiallyChecked);

        KaMapTreeCheckStyle::forgetLooks();
        QCOMPARE(differenceFromPlainStyle(widget.get()), 0);
        // Checked, unchecked and partial (and the current row's), each drawn
        // once for the 32 rows.
        const int looks = KaMapTreeCheckStyle::cachedLooks();
        QVERIFY(looks >= 3);
        QVERIFY(looks <= 6);
        closeWidget(widget);

        // A new tree paints from the looks the first one drew.
        widget = newWidget();
        QCOMPARE(differenceFromPlainStyle(widget.get()), 0);
        QCOMPARE(KaMapTreeCheckStyle::cachedLooks(), looks);
        closeWidget(widget);

        // Under the window's style sheet (the application's rules for views)
        // the boxes still come from the kept looks.
        QWidget window;
        window.setStyleSheet(QStringLiteral("QTreeView { background-color: #FFFFFF; border: 1px solid #D8D8D8; "
                                            "selection-background-color: #E6EDFB; selection-color: #333333; }"));
        auto* tree = new TstTreeWidget;
        tree->setParent(&window);
        tree->resize(400, 800);
        tree->initialize();
        window.resize(400, 800);
        window.show();
        tree->expandAll();
        KaMapTreeCheckStyle::forgetLooks();
        grabbed(&window);
        QVERIFY(KaMapTreeCheckStyle::cachedLooks() >= 3);
        KaCoreModule::undoStackRelease();
    }
};

QTEST_MAIN(TestMapTreeCheckStyle)
#include "tst_maptree_check_style.moc"
