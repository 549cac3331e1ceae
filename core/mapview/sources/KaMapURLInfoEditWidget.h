#pragma once

#include "KaCoreModuleGlobal.h"

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

// The four fields of one map type of a user map source: tile URL template,
// label URL template, Host and Referer, all plain text.
class KACOREMODULE_EXPORT KaMapURLInfoEditWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KaMapURLInfoEditWidget(QWidget* parent = nullptr);

    QString mapUrl() const;
    QString labelUrl() const;
    QString host() const;
    QString referer() const;
    void setMapUrl(const QString& url);
    void setLabelUrl(const QString& url);
    void setHost(const QString& host);
    void setReferer(const QString& referer);

private:
    QPlainTextEdit* m_mapUrl;
    QPlainTextEdit* m_labelUrl;
    QLineEdit* m_host;
    QLineEdit* m_referer;
};
