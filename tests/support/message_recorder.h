#pragma once
// Records message-box texts as passed and answers confirmations from a script (Yes when the script is empty).

#include "ui/platform/message_box.h"

#include <QStringList>
#include <deque>

class MessageRecorder : public MessageBoxHandler {
public:
    MessageRecorder() { MessageBox::setHandler(this); }
    ~MessageRecorder() override { MessageBox::setHandler(nullptr); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void inform(QWidget*, const QString& text) override { informed << text; }
    bool confirm(QWidget*, const QString& text) override {
        confirmed << text;
        if (answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    QStringList informed;
    QStringList confirmed;
    std::deque<bool> answers;
};
