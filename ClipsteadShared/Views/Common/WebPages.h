#pragma once

#include <QUrl>

// The maker's web pages, opened in the user's default browser.
namespace WebPages {

QUrl home();
// The pricing section of the web site, where free AI credits are offered.
QUrl pricing();
// Where a signed-in user buys more AI credits.
QUrl topUp();

// Opens the page in the default browser; an address that is not valid opens nothing.
void open(const QUrl &page);

}
