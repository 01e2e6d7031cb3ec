// The tool's messages: written in English, shown in Japanese under a Japanese locale (translations/).
#pragma once

#include <QCoreApplication>

namespace batch {

class Messages {
    Q_DECLARE_TR_FUNCTIONS(Messages)
};

} // namespace batch
