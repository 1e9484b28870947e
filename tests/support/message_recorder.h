#pragma once
// Records message-box texts as passed and answers confirmations from a script (Yes when the script is empty).

#include "ui/platform/message_box.h"

#include <QStringList>
#include <deque>
#include <functional>

class MessageRecorder : public MessageBoxHandler {
public:
    MessageRecorder() { MessageBox::setHandler(this); }
    ~MessageRecorder() override { MessageBox::setHandler(nullptr); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void inform(QWidget*, const QString& text) override {
        informed << text;
        if (onInform)
            onInform(text);
    }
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
    // Runs while the box would be up, as a user or a signal would act then.
    std::function<void(const QString&)> onInform;
};
