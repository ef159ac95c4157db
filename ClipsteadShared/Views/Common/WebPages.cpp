#include "ClipsteadShared/Views/Common/WebPages.h"

#include <QDesktopServices>

namespace WebPages {

namespace {

// The product has no public web site yet; like the back end's default address, this one never resolves.
const QString site = QStringLiteral("https://clipstead.invalid/");

}

QUrl home()
{
    return QUrl(site);
}

QUrl pricing()
{
    return QUrl(site + QStringLiteral("#pricing"));
}

QUrl topUp()
{
    return QUrl(site + QStringLiteral("topup"));
}

void open(const QUrl &page)
{
    if (page.isValid())
        QDesktopServices::openUrl(page);
}

}
