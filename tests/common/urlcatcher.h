#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace MarlinTest {

// Receives the file URLs that QDesktopServices would open, for as long as
// it lives.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;

    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url);
};

} // namespace MarlinTest
