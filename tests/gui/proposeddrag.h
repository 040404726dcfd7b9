#pragma once

// Drag events whose proposed action is the test's, not the platform's.

#include <QDropEvent>

#include <utility>

namespace MarlinTest {

template<typename Event>
struct Proposed : Event
{
    template<typename... Args>
    explicit Proposed(Qt::DropAction proposed, Args&&... args) : Event(std::forward<Args>(args)...)
    {
        this->default_action = proposed;
        this->drop_action = proposed;
    }
};

} // namespace MarlinTest
