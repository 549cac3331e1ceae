#pragma once

#include "KaPlaceSearchClient.h"
#include "KaPointXY.h"
#include "KaSearchRecord.h"

#include <QList>
#include <QObject>
#include <QPointer>

class CustomLineEdit;
class KaMapGraphicsView;
class KaSearchBar;
class QAction;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The search bar's state and behaviour. Owned by the bar (no Qt parent, so
// the bar deletes it first thing in its destructor). Every member that waits
// for the place service guards itself with a QPointer: the bar may be gone
// when the wait ends.
class KaSearchBarPrivate : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBarWidth = 320;
    static constexpr int kRowHeight = 36;
    static constexpr int kMaxRows = 10;
    static constexpr int kMaxListHeight = 364;
    static constexpr int kMessageRowHeight = 102;
    // Item data roles of the list rows.
    static constexpr int kLatitudeRole = Qt::UserRole + 1;
    static constexpr int kLongitudeRole = Qt::UserRole + 2;
    static constexpr int kMessageRole = Qt::UserRole + 3;

    KaSearchBarPrivate(KaSearchBar* bar, KaMapGraphicsView* view);
    ~KaSearchBarPrivate() override;

    void refreshList(const QString& text);
    void addHistoryRows(const QString& filter);
    void addTipRows(const QString& text);
    void updateListHeight();
    // The list goes unless it shows a place search's results, which stay
    // while the user picks among them.
    void hideList();
    // The list goes whatever it shows: the user moved on. Results stay in
    // the list and come back when the line edit takes the focus again.
    void closeList();
    void setListShown(bool shown);
    void clearText();

    // The place search around the view's centre (GCJ-02 for the service);
    // how it went in searchOutcome.
    QList<KaSearchRecord> searchTips(const QString& keyword);
    void loadHistory();
    // Records the entry in the stored history, read again first so that
    // entries another bar stored meanwhile stay.
    void addHistory(const KaSearchRecord& record);

    // The centre of the view in WGS-84 degrees; empty when unknown.
    KaPointXY viewCentre() const;

public slots:
    void slotOnSearchTextChanged(QString strText);
    void slotOnListItemClicked(QListWidgetItem* item);
    void slotOnFocusIn();
    void slotOnSearchButtonClicked();

public:
    KaSearchBar* bar;
    bool resultsMode = false;
    int mapWidgetId = -1;
    int barWidth = kBarWidth;
    int rowHeight = kRowHeight;
    // Taken by every place search and tip request and compared after its
    // wait; it only grows, so an older request can never match again.
    quint64 searchCounter = 0;
    CustomLineEdit* lineEdit = nullptr;
    QAction* clearAction = nullptr;
    QPushButton* searchButton = nullptr;
    QListWidget* list = nullptr;
    QList<KaSearchRecord> history;
    QPointer<KaMapGraphicsView> view;
    KaPlaceSearchClient* client = nullptr;
    KaPlaceSearchClient::Outcome searchOutcome = KaPlaceSearchClient::Outcome::Answered;

private:
    void appendRow(const QString& iconPath, const KaSearchRecord& record);
    // Why nothing is listed for text: the service found nothing, could not
    // be reached or answered with an error.
    void appendMessageRow(const QString& text, KaPlaceSearchClient::Outcome outcome);
    void runSearch(const QString& typed);
};
