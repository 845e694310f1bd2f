#include "control/CountedMessageBoxes.h"

namespace {

// Counts a box as open for as long as Show runs, however it ends.
class OpenWhileAlive {
public:
    explicit OpenWhileAlive(int& open) : m_open(open) { ++m_open; }
    ~OpenWhileAlive() { --m_open; }
    OpenWhileAlive(const OpenWhileAlive&) = delete;
    OpenWhileAlive& operator=(const OpenWhileAlive&) = delete;

private:
    int& m_open;
};

} // namespace

void CountedMessageBoxes::Show(const std::string& prompt, MessageIcon icon,
                               const std::string& title) {
    const OpenWhileAlive open(m_open);
    m_boxes.Show(prompt, icon, title);
}
