/*
 * Turns stored pen numbers into tools and tools into names.
 */
#include "core/ink/PageInk.h"

#include <array>

namespace tavrin {

Tool toolFromId(uint32_t id) {
    // The index is the pen number, and several numbers may share a tool: 2 and 15 both give
    // ballpoint. A new number must go in at its own index, since shifting an entry changes the
    // meaning of all those after it.
    static constexpr std::array<Tool, 22> table = {
        Tool::brush,       Tool::pencil, Tool::ballpoint, Tool::marker,      Tool::fineliner, Tool::highlighter,
        Tool::eraser,      Tool::pencil, Tool::eraseArea, Tool::other,       Tool::other,     Tool::other,
        Tool::brush,       Tool::pencil, Tool::pencil,    Tool::ballpoint,   Tool::marker,    Tool::fineliner,
        Tool::highlighter, Tool::other,  Tool::other,     Tool::calligraphy,
    };
    return id < table.size() ? table[id] : Tool::other;
}

std::string_view toolName(Tool tool) {
    switch (tool) {
        case Tool::fineliner:
            return "fineliner";
        case Tool::ballpoint:
            return "ballpoint";
        case Tool::pencil:
            return "pencil";
        case Tool::marker:
            return "marker";
        case Tool::brush:
            return "brush";
        case Tool::calligraphy:
            return "calligraphy";
        case Tool::highlighter:
            return "highlighter";
        case Tool::eraser:
            return "eraser";
        case Tool::eraseArea:
            return "eraseArea";
        case Tool::other:
            return "other";
    }
    // Reached just for a value that is none of the enumerators; without it such a call would run
    // off the end.
    return "other";
}

}  // namespace tavrin
