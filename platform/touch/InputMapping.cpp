/*
 * Turns a scene's mapping settings into axis, key and wheel bindings, and lists the virtual
 * buttons those bindings read. Parsing fills a local mapping and hands it over only once the whole
 * document has passed, so a refused document changes nothing, and an accepted one replaces the
 * former mapping instead of adding to it. Button names are taken as written, without a check that
 * such a button exists.
 */
#include "platform/touch/InputMapping.h"

namespace propyard {

std::vector<std::string> InputMapping::Buttons() const {
    std::vector<std::string> out;
    // A button bound to two keys, or to a key and the wheel, appears twice in the result.
    for (const auto& [key, button] : keys)
        out.push_back(button);
    if (!wheelUp.empty()) out.push_back(wheelUp);
    if (!wheelDown.empty()) out.push_back(wheelDown);
    return out;
}

bool InputMapping::Parse(const DataValue& doc, std::string& error) {
    if (!doc.isObject()) {
        error = std::string("expected an object with axes, keys, wheel, got ") + doc.kindName();
        return false;
    }
    InputMapping m;
    for (const auto& [entry, value] : doc.AsObject()) {
        if (!value.isObject()) {
            error = entry + ": expected an object";
            return false;
        }
        if (entry == "axes") {
            for (const auto& [axis, source] : value.AsObject()) {
                // The scroll wheel is refused as an axis because it is mapped by direction under
                // "wheel", as two buttons.
                if (!Input::IsAxisName(axis) || axis == "Mouse ScrollWheel") {
                    error = "axes." + axis + ": not one of Horizontal, Vertical, Mouse X, Mouse Y";
                    return false;
                }
                // A source that is not a string becomes an empty one, matches no name below and so
                // ends in the same error as a misspelled source.
                const std::string s = source.isString() ? source.AsString() : std::string();
                Source src;
                if (s == "joystick.x")
                    src = Source::JoystickX;
                else if (s == "joystick.y")
                    src = Source::JoystickY;
                else if (s == "look.x")
                    src = Source::LookX;
                else if (s == "look.y")
                    src = Source::LookY;
                else {
                    error = "axes." + axis + ": expected joystick.x, joystick.y, look.x or look.y";
                    return false;
                }
                m.axes.emplace_back(axis, src);
            }
        } else if (entry == "keys") {
            for (const auto& [name, button] : value.AsObject()) {
                const KeyCode k = KeyFromName(name);
                if (k == KeyCode::None) {
                    error = "keys." + name + ": unknown key";
                    return false;
                }
                if (!button.isString() || button.AsString().empty()) {
                    error = "keys." + name + ": expected the name of a virtual button";
                    return false;
                }
                m.keys.emplace_back(k, button.AsString());
            }
        } else if (entry == "wheel") {
            for (const auto& [dir, button] : value.AsObject()) {
                std::string* target = dir == "up" ? &m.wheelUp : dir == "down" ? &m.wheelDown : nullptr;
                if (!target) {
                    error = "wheel." + dir + ": not one of up, down";
                    return false;
                }
                // An empty name has to be refused, since an empty wheelUp or wheelDown is how the
                // mapping says that this direction is unbound.
                if (!button.isString() || button.AsString().empty()) {
                    error = "wheel." + dir + ": expected the name of a virtual button";
                    return false;
                }
                *target = button.AsString();
            }
        } else {
            error = "unknown entry '" + entry + "' (expected axes, keys, wheel)";
            return false;
        }
    }
    *this = std::move(m);
    return true;
}

} // namespace propyard
