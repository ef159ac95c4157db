#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Test programs run in parallel against one Secret Service, and settings such as "googleClientSecret" are
// one item there for all of them. A program that reads or writes such shared items calls `enter` first thing
// in main(): it starts the program again inside a keyring of its own (scripts/with-keyring) and never
// returns, unless this already is that second run. Inline, since only test programs know the source folder.
namespace PrivateKeyring {

inline void enter(char *argv[])
{
    constexpr auto insideVariable = "CLIPSTEAD_PRIVATE_KEYRING";
    if (qEnvironmentVariableIsSet(insideVariable))
        return;
    qputenv(insideVariable, "1");

    QByteArray script = CLIPSTEAD_SOURCE_DIR "/scripts/with-keyring";
    QList<char *> arguments{script.data()};
    for (char **argument = argv; *argument; ++argument)
        arguments.append(*argument);
    arguments.append(nullptr);
    execv(script.constData(), arguments.data());
    std::perror("cannot start the test in a private keyring");
    std::exit(EXIT_FAILURE);
}

}
