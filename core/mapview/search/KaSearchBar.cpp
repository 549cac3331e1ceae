/*
 * Reads typed text as a coordinate or looks it up with a place service, lists history, tips and
 * results under the field, and reports positions by signal. Typing goes through refreshList, which
 * shows matching history and then waits for tips; the button or Return goes through runSearch.
 * searchCounter lets a waiting request see that a newer one has started, and resultsMode changes
 * what focus, hiding and row clicks do. Waiting runs a nested event loop, so code after it must
 * check that its object still exists.
 */
#include "KaSearchBar.h"
#include "KaSearchBar_p.h"

#include "CustomLineEdit.h"
#include "KaCoordinateTransformation.h"
#include "KaCoordinateUtils.h"
#include "KaCoreModule.h"
#include "KaCustomListItem.h"
#include "KaException.h"
#include "KaMapAction.h"
#include "KaMapGraphicsView.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaPlaceSearchClient.h"
#include "KaPoint.h"
#include "KaSearchHistory.h"
#include "KaSpatialReference.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDebug>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <memory>

namespace
{
// Hands a spatial reference back with release() instead of delete, also on the early returns and
// the exception path of viewCentre.
struct SrsRelease
{
    void operator()(KaSpatialReference* srs) const
    {
        if (srs)
            srs->release();
    }
};
using SrsPtr = std::unique_ptr<KaSpatialReference, SrsRelease>;

// Search results are shown at this scale (1:5000).
constexpr double kResultScale = 5000.0;

const char* const kHistoryIcon = ":/Resource/Search/search_history.png";
const char* const kResultIcon = ":/Resource/Search/search_item_icon.png";
const char* const kClearIcon = ":/Resource/Search/lineeditclearaction.png";

// "42.5N, 116E", "116.4 39.9": two numbers, each with an optional degree mark
// and direction letter.
const QRegularExpression& decimalPattern()
{
    // not shown: matches Chinese direction words the user types.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*([+-]?\d+(?:\.?\d+)?)[°\s]?\s*([snweSNWE东南西北]?)\s*[\s,，]\s*([+-]?\d+(?:\.?\d+)?)[°\s]?\s*([snweSNWE东南西北]?))"));
    return pattern;
}

// "北纬39°54′20″，东经116°23′", "39 54 N, 116 23 E": per coordinate a direction
// word, signed and unsigned degrees, minutes, seconds and a direction letter.
const QRegularExpression& dmsPattern()
{
    // not shown: matches Chinese direction words the user types.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(东经|西经|南纬|北纬)?\s*([+-]?(?:(\d+(?:\.?\d+)?)))(?:\s*[°\s]{1}\s*(?:(\d+(?:\.?\d+)?)\s*[′'’\s]{1}\s*(?:(\d+(?:\.?\d+)?)\s*[″"”]?)?)?)?\s*([snweSNWE东南西北]?)\s*[,，\s]{1}(东经|西经|南纬|北纬)?\s*([+-]?(?:(\d+(?:\.?\d+)?)))(?:\s*[°\s]{1}\s*(?:(\d+(?:\.?\d+)?)\s*[′'’\s]{1}\s*(?:(\d+(?:\.?\d+)?)\s*[″"”]?)?)?)\s*([snweSNWE东南西北]?))"));
    // Six groups per coordinate, 1 to 6 and 7 to 12, read by dmsAxis with base 0 and 6; both
    // halves must keep the same group order.
    return pattern;
}

// A direction word or letter as a lower-case letter: e, w, n or s.
QString directionLetter(const QString& direction)
{
    // not shown: Chinese direction words the user typed.
    if (direction == QStringLiteral("东经") || direction == QStringLiteral("东"))
        return QStringLiteral("e");
    if (direction == QStringLiteral("西经") || direction == QStringLiteral("西"))
        return QStringLiteral("w");
    if (direction == QStringLiteral("南纬") || direction == QStringLiteral("南"))
        return QStringLiteral("s");
    if (direction == QStringLiteral("北纬") || direction == QStringLiteral("北"))
        return QStringLiteral("n");
    return direction.toLower();
}

bool isLongitudeLetter(const QString& letter)
{
    return letter == QLatin1String("e") || letter == QLatin1String("w");
}

// One coordinate as read: its value, whether it is a longitude, and the
// direction letter typed after it (direction words not included).
struct Axis
{
    double value = 0.0;
    bool isLongitude = false;
    QString letter;
};

// A typed letter overrides the default kind and sets the sign: "33.9S" becomes the latitude -33.9,
// while a bare "33.9" keeps the kind the caller passes.
Axis decimalAxis(const QRegularExpressionMatch& match, int group, bool longitudeByDefault)
{
    Axis axis;
    axis.value = match.captured(group).toDouble();
    axis.isLongitude = longitudeByDefault;
    axis.letter = directionLetter(match.captured(group + 1));
    if (!axis.letter.isEmpty()) {
        axis.isLongitude = isLongitudeLetter(axis.letter);
        if (axis.letter == QLatin1String("s") || axis.letter == QLatin1String("w"))
            axis.value = -axis.value;
    }
    return axis;
}

// Groups base+1 .. base+6: direction word, signed degrees, unsigned degrees,
// minutes, seconds, direction letter.
bool dmsAxis(const QRegularExpressionMatch& match, int base, bool longitudeByDefault, Axis* axis)
{
    const QString word = match.captured(base + 1);
    const QString minutes = match.captured(base + 4);
    const QString seconds = match.captured(base + 5);
    axis->letter = directionLetter(match.captured(base + 6));
    const QString direction = word.isEmpty() ? axis->letter : directionLetter(word);
    // Rebuilds the coordinate in one notation for dmsToDec, whatever separators were typed: 39, 54
    // and N give "39°54′n", 39 and N alone give "39°0′n".
    const auto text = [&](const QString& degrees) {
        return (degrees + QStringLiteral("°") + (minutes.isEmpty() ? QStringLiteral("0") : minutes)
                + QStringLiteral("′") + (seconds.isEmpty() ? QString() : seconds + QStringLiteral("″")) + direction)
            .toLower();
    };
    bool ok = false;
    axis->isLongitude = longitudeByDefault;
    axis->value = KaCoordinateUtils::dmsToDec(text(match.captured(base + 2)), &ok, &axis->isLongitude);
    // The second try drops the typed sign and leaves the hemisphere to the direction. The kind is
    // reset because the failed call may have changed it.
    if (!ok) {
        axis->isLongitude = longitudeByDefault;
        axis->value = KaCoordinateUtils::dmsToDec(text(match.captured(base + 3)), &ok, &axis->isLongitude);
    }
    return ok;
}

bool isLatitude(double value)
{
    return value >= -90.0 && value <= 90.0;
}
}

// --- coordinate input -----------------------------------------------------------

QPointF KaSearchBar::parseCoordinate(const QString& text)
{
    const QRegularExpressionMatch decimal = decimalPattern().match(text);
    const QRegularExpressionMatch dms = dmsPattern().match(text);
    // Both patterns are anchored at the start only; the one that reads more
    // of the text wins, so "116 23 45 E, 39 54 N" is not taken for 116, 23.
    const bool useDecimal = decimal.hasMatch() && (!dms.hasMatch() || decimal.capturedEnd(0) >= dms.capturedEnd(0));
    Axis first;
    Axis second;
    if (useDecimal) {
        first = decimalAxis(decimal, 1, true);
        second = decimalAxis(decimal, 3, false);
    } else if (dms.hasMatch()) {
        if (!dmsAxis(dms, 0, true, &first) || !dmsAxis(dms, 6, false, &second))
            return QPointF();
    } else {
        return QPointF();
    }

    // Two letters of the same kind, as in "42N, 43S", name no point.
    if (!first.letter.isEmpty() && !second.letter.isEmpty()
        && isLongitudeLetter(first.letter) == isLongitudeLetter(second.letter))
        return QPointF();
    // Longitude comes first from here on: "42.5N, 116E" becomes (116, 42.5).
    if (!first.isLongitude && second.isLongitude)
        std::swap(first, second);
    const double e = first.value;
    const double f = second.value;
    // Both numbers must lie within 180 degrees and at least one must fit a latitude, so "120, 100"
    // is refused.
    if (e > 180.0 || e < -180.0 || f > 180.0 || f < -180.0 || (!isLatitude(e) && !isLatitude(f)))
        return QPointF();
    // Size can settle the order: in "39.9, 116.4" the second number cannot be a latitude, so the
    // result is (116.4, 39.9). "39.9, 80" stays as typed, longitude first.
    if (!isLatitude(f) && e > -90.0 && e < 90.0)
        return QPointF(f, e);
    return QPointF(e, f);
}

// --- bar ----------------------------------------------------------------------------

KaSearchBar::KaSearchBar(QWidget* parent, KaMapGraphicsView* view)
    : QWidget(parent)
    , d(new KaSearchBarPrivate(this, view))
{
    setObjectName(QStringLiteral("KaSearchBar"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedWidth(d->barWidth);
    setMinimumHeight(d->rowHeight);
    setMaximumHeight(400);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    setFocusPolicy(Qt::StrongFocus);

    d->lineEdit = new CustomLineEdit(this);
    d->lineEdit->setObjectName(QStringLiteral("ka_SearchLineEdit"));
    d->lineEdit->setPlaceholderText(tr("Search Maps"));
    d->lineEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    d->lineEdit->setFixedHeight(d->rowHeight);
    d->lineEdit->setFocusPolicy(Qt::ClickFocus);
    d->clearAction = d->lineEdit->addAction(QIcon(QString::fromLatin1(kClearIcon)), QLineEdit::TrailingPosition);
    d->clearAction->setVisible(false);

    d->list = new QListWidget(this);
    d->list->setObjectName(QStringLiteral("ka_SearchListWidget"));
    d->list->hide();
    d->list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    d->list->setFixedWidth(d->barWidth);
    d->list->setSelectionMode(QAbstractItemView::SingleSelection);

    d->searchButton = new QPushButton(this);
    d->searchButton->setObjectName(QStringLiteral("ka_SearchButton"));
    d->searchButton->setFixedSize(d->rowHeight, d->rowHeight);
    d->searchButton->setIconSize(QSize(16, 16));
    d->searchButton->setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(d->lineEdit, 1);
    row->addWidget(d->searchButton, 0);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    column->addWidget(d->list);

    // The action is also the context of the connections, so they end with it and the lambda never
    // uses a dangling pointer.
    QAction* clearAction = d->clearAction;
    const auto showClearAction = [clearAction](const QString& text) { clearAction->setVisible(!text.isEmpty()); };
    connect(d->lineEdit, &QLineEdit::textEdited, clearAction, showClearAction);
    connect(d->lineEdit, &QLineEdit::textChanged, clearAction, showClearAction);
    connect(clearAction, &QAction::triggered, d.get(), &KaSearchBarPrivate::clearText);
    // textEdited reports only the user's own editing. With textChanged, the setText in
    // slotOnListItemClicked would rebuild the list and send another tip request.
    connect(d->lineEdit, &QLineEdit::textEdited, d.get(), &KaSearchBarPrivate::slotOnSearchTextChanged);
    connect(d->lineEdit, &QLineEdit::returnPressed, d.get(), &KaSearchBarPrivate::slotOnSearchButtonClicked);
    connect(d->list, &QListWidget::itemClicked, d.get(), &KaSearchBarPrivate::slotOnListItemClicked);
    connect(d->searchButton, &QPushButton::clicked, d.get(), &KaSearchBarPrivate::slotOnSearchButtonClicked);
    connect(d->lineEdit, &CustomLineEdit::inFocus, d.get(), &KaSearchBarPrivate::slotOnFocusIn);

    // Filtering the whole application shows eventFilter the presses outside the bar, which the bar
    // itself would not receive.
    qApp->installEventFilter(this);
    // Another map tool: the user has moved on from the list.
    if (view)
        connect(view, &KaMapGraphicsView::mapActionSet, d.get(), &KaSearchBarPrivate::closeList);
    d->loadHistory();
}

KaSearchBar::~KaSearchBar()
{
    // Done before d and the child widgets go, so that no event reaches the filter of a
    // half-destroyed bar.
    qApp->removeEventFilter(this);
}

void KaSearchBar::setMapWidgetId(int id)
{
    d->mapWidgetId = id;
}

int KaSearchBar::mapWidgetId() const
{
    return d->mapWidgetId;
}

void KaSearchBar::connectToMapViewManager()
{
    // Call this once per bar, since a second call would connect everything again and run each
    // reaction twice. The signals carry latitude first, KaPoint takes longitude first.
    KaMapViewManager* manager = KaMapViewManager::instance();
    connect(this, &KaSearchBar::sigSearchLocate, manager, [manager](const QString& name, double lat, double lng) {
        manager->locationPoint(name, KaPoint(lng, lat));
        manager->setMapScale(kResultScale);
    });
    connect(this, &KaSearchBar::sigSearchLocates, manager, [manager](const QList<QPair<QString, QPointF>>& list) {
        manager->locationPoints(list);
        manager->setMapMinScale(kResultScale);
    });
    connect(this, &KaSearchBar::sigLocate, manager, [manager](double lat, double lng) {
        KaPoint point(lng, lat);
        SrsPtr wgs84(KaSpatialReference::fromEPSG(4326));
        point.assignSpatialReference(wgs84.get());
        manager->setViewpointGeometry(&point);
    });
    connect(this, &KaSearchBar::sigOnClearClicked, manager, &KaMapViewManager::clearTempPointLayer);
}

bool KaSearchBar::eventFilter(QObject* watched, QEvent* event)
{
    if (d && event->type() == QEvent::MouseButtonPress) {
        // A press inside must not close the list, or the row would be gone before its click is
        // complete.
        QRect area(mapToGlobal(QPoint(0, 0)), size());
        if (d->list->isVisible())
            area.setHeight(area.height() + d->list->height());
        // A press elsewhere (on the map, the tree, the ribbon) moves on.
        if (!area.contains(static_cast<QMouseEvent*>(event)->globalPos()))
            d->closeList();
    } else if (d && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
               && d->list->isVisible() && watched->isWidgetType()
               && static_cast<QWidget*>(watched)->window() == window()) {
        // Escape counts only in the bar's own window. Key events also pass through objects that
        // are not widgets, hence the isWidgetType test before the cast.
        d->closeList();
    }
    // The event is passed on, so the press that closes the list still acts on whatever was
    // pressed.
    return QWidget::eventFilter(watched, event);
}

void KaSearchBar::keyPressEvent(QKeyEvent* event)
{
    // With hideList, history and tips disappear on Return, but the results of a place search stay
    // open.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        d->hideList();
    QWidget::keyPressEvent(event);
}

// --- private part ---------------------------------------------------------------------

KaSearchBarPrivate::KaSearchBarPrivate(KaSearchBar* owner, KaMapGraphicsView* mapView)
    : bar(owner)
    , view(mapView)
    , client(new KaPlaceSearchClient(this))
{
}

KaSearchBarPrivate::~KaSearchBarPrivate() = default;

void KaSearchBarPrivate::slotOnSearchButtonClicked()
{
    QString text = lineEdit->text();
    if (text.isEmpty())
        return;
    // Pasted text can contain zero-width characters, which the patterns do not take as white
    // space: one before the first digit would keep "116.4, 39.9" from being read as a coordinate.
    static const QRegularExpression zeroWidth(QStringLiteral("[\\x{200B}\\x{200C}\\x{200D}\\x{FEFF}]"));
    text.remove(zeroWidth);
    runSearch(text);
}

void KaSearchBarPrivate::runSearch(const QString& text)
{
    // The new number makes older requests still waiting drop their answers, even when this text is
    // a coordinate and no request is sent.
    const quint64 ticket = ++searchCounter;
    list->clear();
    updateListHeight();

    const QPointF point = KaSearchBar::parseCoordinate(text);
    if (!point.isNull()) {
        hideList();
        KaSearchRecord record;
        // The record gets no subText, so a later click on it runs its name through the search
        // again.
        record.lat = point.y();
        record.lng = point.x();
        record.name = text;
        addHistory(record);
        emit bar->sigSearchLocate(text, point.y(), point.x());
        return;
    }

    // During the wait the bar may be deleted or another search started. alive is tested first,
    // because searchCounter cannot be read from a deleted object.
    const QPointer<KaSearchBarPrivate> alive(this);
    const QList<KaSearchRecord> results = searchTips(text);
    if (!alive || searchCounter != ticket)
        return;

    QList<QPair<QString, QPointF>> located;
    for (const KaSearchRecord& result : results) {
        if (list->count() >= kMaxRows)
            break;
        appendRow(QString::fromLatin1(kResultIcon), result);
        located << qMakePair(result.name, QPointF(result.lng, result.lat));
    }
    // searchOutcome comes from the searchTips call above and picks the message. Only a search that
    // found something enters the history, as text without a position.
    if (located.isEmpty()) {
        appendMessageRow(text, searchOutcome);
    } else {
        KaSearchRecord record;
        record.name = text;
        addHistory(record);
    }
    // From now on hideList leaves the list open, focus shows it again instead of the history, and
    // a click on a result emits sigLocate.
    resultsMode = true;
    emit bar->sigSearchLocates(located);
    // A receiver of the signal may have deleted the bar.
    if (!alive)
        return;
    updateListHeight();
    qDebug().noquote() << QStringLiteral("[KaSearchBar::slotOnSearchButtonClicked] 完成搜索 ：") + text;
}

void KaSearchBarPrivate::slotOnSearchTextChanged(QString strText)
{
    // refreshList may wait for tips, so this object may be gone afterwards. The second height
    // update makes room for the tips added after the wait.
    const QPointer<KaSearchBarPrivate> alive(this);
    refreshList(strText);
    if (alive)
        updateListHeight();
}

void KaSearchBarPrivate::refreshList(const QString& text)
{
    // History needs no waiting, so it is shown before addTipRows blocks. For an empty text
    // addTipRows returns at once, which is why callers passing an empty string need no check that
    // the object survived.
    list->clear();
    resultsMode = false;
    addHistoryRows(text);
    updateListHeight();
    addTipRows(text);
}

void KaSearchBarPrivate::addHistoryRows(const QString& filter)
{
    for (const KaSearchRecord& record : qAsConst(history)) {
        if (filter.isEmpty() || record.name.contains(filter, Qt::CaseInsensitive))
            appendRow(QString::fromLatin1(kHistoryIcon), record);
    }
}

void KaSearchBarPrivate::addTipRows(const QString& text)
{
    if (text.isEmpty())
        return;
    // If "par" is typed while "pa" waits as number 1, its request takes number 2 and runs inside
    // the waiting loop. The call for "pa" then finds 2 instead of 1 and adds nothing.
    const quint64 ticket = ++searchCounter;
    const QPointer<KaSearchBarPrivate> alive(this);
    const QList<KaSearchRecord> tips = searchTips(text);
    if (!alive || searchCounter != ticket)
        return;
    for (const KaSearchRecord& tip : tips) {
        // History rows count towards the limit, so tips fill only the rows left free.
        if (list->count() >= kMaxRows)
            break;
        appendRow(QString::fromLatin1(kResultIcon), tip);
    }
}

void KaSearchBarPrivate::slotOnFocusIn()
{
    // Search results are kept and merely shown again. Otherwise the whole history is listed,
    // whatever the field holds.
    if (!resultsMode)
        refreshList(QString());
    updateListHeight();
}

void KaSearchBarPrivate::slotOnListItemClicked(QListWidgetItem* item)
{
    if (!item || item->data(kMessageRole).toBool())
        return;
    auto* row = qobject_cast<KaCustomListItem*>(list->itemWidget(item));
    if (!row)
        return;
    // Everything is copied out first, because the search started below clears the list and so
    // destroys the item.
    KaSearchRecord record;
    record.name = row->text();
    record.subText = row->subText();
    record.lat = item->data(kLatitudeRole).toDouble();
    record.lng = item->data(kLongitudeRole).toDouble();
    const int type = row->type();
    lineEdit->setText(record.name);

    // A searched text is stored with the position 0, 0, so an entry without subText is searched
    // again by name instead of being located. The bar may be gone after that call, hence the
    // immediate return.
    if (record.subText.isEmpty()) {
        slotOnSearchButtonClicked();
        return;
    }
    // A clicked tip or history entry is remembered. A clicked search result is not, as runSearch
    // has already stored the searched text.
    if (!resultsMode)
        addHistory(record);
    if (type == KaCustomListItem::E_KA_RESULT_ROW)
        hideList();
    // With connectToMapViewManager in use, results already have their pins and a click only moves
    // the views; a tip or history entry still needs its pin.
    if (resultsMode)
        emit bar->sigLocate(record.lat, record.lng);
    else
        emit bar->sigSearchLocate(record.name, record.lat, record.lng);
}

void KaSearchBarPrivate::clearText()
{
    // clear() does not emit textEdited, so the list is refreshed here, which also ends the results
    // mode.
    lineEdit->clear();
    clearAction->setVisible(false);
    refreshList(QString());
    emit bar->sigOnClearClicked();
}

void KaSearchBarPrivate::appendRow(const QString& iconPath, const KaSearchRecord& record)
{
    // Constructed with the list, the item appends itself and belongs to the list, which also takes
    // over the row widget.
    auto* item = new QListWidgetItem(list);
    auto* row =
        new KaCustomListItem(QIcon(iconPath), record.name, record.subText, nullptr, KaCustomListItem::E_KA_RESULT_ROW);
    row->setFixedWidth(barWidth);
    // An item does not take its size from its widget, so the hint is copied. The position goes
    // into the item, as the row is given only the texts.
    item->setSizeHint(row->sizeHint());
    item->setData(kLatitudeRole, record.lat);
    item->setData(kLongitudeRole, record.lng);
    list->setItemWidget(item, row);
}

void KaSearchBarPrivate::appendMessageRow(const QString& text, KaPlaceSearchClient::Outcome outcome)
{
    auto* item = new QListWidgetItem(list);
    item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
    item->setData(kMessageRole, true);
    QString title;
    QString advice;
    switch (outcome) {
    case KaPlaceSearchClient::Outcome::Unreachable:
        title = KaSearchBar::tr("The place search cannot reach its service");
        advice = KaSearchBar::tr("Check the network connection, then search again.");
        break;
    case KaPlaceSearchClient::Outcome::ServiceError:
        title = KaSearchBar::tr("The place search service answered with an error");
        advice = KaSearchBar::tr("Search again later.");
        break;
    case KaPlaceSearchClient::Outcome::Answered:
        // Also used when nothing was asked, for example because there was no view centre.
        title = KaSearchBar::tr("The map cannot find \"%1\"").arg(text);
        advice = KaSearchBar::tr("Please enter valid characters, or try adding a city, province, or landmark.");
        break;
    }
    auto* row = new KaCustomListItem(QIcon(), title, advice, nullptr, KaCustomListItem::E_KA_MESSAGE_ROW);
    row->setFixedWidth(barWidth);
    item->setSizeHint(QSize(barWidth, kMessageRowHeight));
    list->setItemWidget(item, row);
}

void KaSearchBarPrivate::updateListHeight()
{
    const int count = list->count();
    if (count == 0) {
        list->hide();
        setListShown(false);
        bar->setFixedHeight(rowHeight);
        return;
    }
    // The first row stands for all, with its size hint as a substitute while its rectangle is
    // still empty. Three rows of 40 pixels give 3 * 40 + 2 = 122, cut to kMaxListHeight if that is
    // less.
    int rowSpan = list->visualItemRect(list->item(0)).height();
    if (rowSpan <= 0)
        rowSpan = list->item(0)->sizeHint().height();
    const int height = qMin(count * rowSpan + 2, kMaxListHeight);
    list->setFixedHeight(height);
    bar->setFixedHeight(height + rowHeight);
    list->show();
    setListShown(true);
}

void KaSearchBarPrivate::setListShown(bool shown)
{
    const char* const property = "IsShowList";
    // An unset property reads as false, so hiding a list never shown does nothing. The test also
    // avoids restyling on every height update.
    if (searchButton->property(property).toBool() == shown)
        return;
    for (QWidget* widget : {static_cast<QWidget*>(searchButton), static_cast<QWidget*>(lineEdit)}) {
        widget->setProperty(property, shown);
        // Style sheet rules that select on a dynamic property are not applied again when it
        // changes; unpolish and polish force that.
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
}

void KaSearchBarPrivate::hideList()
{
    if (resultsMode)
        return;
    closeList();
}

void KaSearchBarPrivate::closeList()
{
    // This runs on each press outside the bar, so it returns early when nothing is open. isVisible
    // is also false while the bar itself is hidden, hence the height test.
    if (!list->isVisible() && bar->height() == rowHeight)
        return;
    // Without focus, the next click on the field focuses it anew. Rows and resultsMode stay, so
    // results can be shown again.
    lineEdit->clearFocus();
    bar->setFixedHeight(rowHeight);
    list->hide();
    setListShown(false);
}

// --- place search and history ----------------------------------------------------------

KaPointXY KaSearchBarPrivate::viewCentre() const
{
    // A set id decides alone: if no widget is registered under it there is no centre, even when a
    // view was given at construction.
    KaMapWidget* widget = mapWidgetId >= 0 ? KaMapViewManager::instance()->mapWidget(mapWidgetId) : nullptr;
    KaMapGraphicsView* mapView = mapWidgetId >= 0 ? (widget ? widget->view() : nullptr) : view.data();
    if (!mapView)
        return KaPointXY();
    const KaPointXY centre = mapView->center();
    KaSpatialReference* srs = mapView->spatialReference();
    if (centre.isEmpty() || !srs || srs->isNull())
        return KaPointXY();
    // searchTips converts from WGS-84, so a centre in another reference system is transformed
    // first.
    SrsPtr wgs84(KaSpatialReference::fromEPSG(4326));
    if (srs->isSame(wgs84.get()))
        return centre;
    std::unique_ptr<KaCoordinateTransformation> transform(KaCoordinateTransformation::create(srs, wgs84.get()));
    if (!transform)
        return KaPointXY();
    try {
        return transform->transform(centre);
    } catch (const KaException& e) {
        // The exception must not travel on into Qt's event handling, from which searches start.
        // The empty point makes searchTips return without a request.
        qWarning().noquote() << "[searchTips::transform] " + QString::fromUtf8(e.what());
        return KaPointXY();
    }
}

QList<KaSearchRecord> KaSearchBarPrivate::searchTips(const QString& keyword)
{
    // Reset first, so that a return without a request leaves no earlier error for the message row.
    searchOutcome = KaPlaceSearchClient::Outcome::Answered;
    if (keyword.isEmpty())
        return {};
    const KaPointXY centre = viewCentre();
    if (centre.isEmpty())
        return {};
    const KaPointXY centreGcj02(KaCoreModule::Instance()->ConvertWGS84ToGCJ02(centre.toPointF()));
    const QPointer<KaPlaceSearchClient> alive(client);
    const QList<KaSearchRecord> tips = client->searchTips(keyword, centreGcj02);
    // The client is a child of this object. If it was deleted during the wait, this object may be
    // gone too and must not be written to.
    if (alive)
        searchOutcome = client->lastOutcome();
    return tips;
}

void KaSearchBarPrivate::loadHistory()
{
    history = KaSearchHistory::load();
}

void KaSearchBarPrivate::addHistory(const KaSearchRecord& record)
{
    if (record.name.isEmpty())
        return;
    // Starts from the stored history instead of this bar's copy, so that records saved meanwhile
    // by another bar are not lost.
    history = KaSearchHistory::withRecord(KaSearchHistory::load(), record);
    KaSearchHistory::save(history);
}
