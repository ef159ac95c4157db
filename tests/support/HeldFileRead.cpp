#include "support/HeldFileRead.h"

#include "ClipsteadCore/Foundation/FileReadGate.h"

#include <QCoreApplication>

HeldFileRead::HeldFileRead(const QString &path, std::function<void()> beforeReturning)
{
    m_read = FileReadGate::shared().read(path, m_pool, [this, beforeReturning = std::move(beforeReturning)] {
        m_started.release();
        m_answer.acquire();
        beforeReturning();
        return true;
    });
    m_started.acquire();
}

HeldFileRead::~HeldFileRead()
{
    letGo();
}

void HeldFileRead::letGo()
{
    if (m_read.isFinished())
        return;
    m_answer.release();
    m_read.waitForFinished();
}

void HeldFileRead::settleUnheldReads()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}
