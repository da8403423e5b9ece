// Windows given as their accessibility tree: each element written out with
// its role, attributes, actions and children, as a recording of a real
// PowerPoint gives them. Such a tree is built as written and does nothing
// by itself: its listed actions succeed and change nothing, its settable
// attributes store what is set.
#include <functional>
#include <map>
#include <set>

#include "platform/sim/macos/world.h"
#include "platform/sim/scenario/scenario.h"

namespace sim {

namespace {

using nlohmann::json;

// Keys of an element that stand for an attribute.
const std::pair<const char*, const char*> namedAttributes[] = {
    {"subrole", "AXSubrole"}, {"title", "AXTitle"}, {"description", "AXDescription"}, {"value", "AXValue"}};

// Exactly one key is required, so an object with "element" and anything else is not taken as a
// reference. checkValue and valueFrom share this test and so agree on what a reference is.
bool isElementRef(const json& v) { return v.is_object() && v.size() == 1 && v.contains("element"); }

// An attribute's value as written; element references are collected.
void checkValue(const At& at, std::vector<At>& refs) {
    const json& v = at.value;
    if (v.is_string() || v.is_boolean()) return;
    if (v.is_number()) {
        // Called for its check alone: the JSON itself is kept, and valueFrom converts it when the
        // tree is built.
        number(at);
        return;
    }
    if (v.is_array()) {
        // Each item is checked by the same rules, so a list may hold references, points or further
        // lists, and an empty list passes.
        for (std::size_t i = 0; i < v.size(); ++i) checkValue(item(at, i), refs);
        return;
    }
    if (isElementRef(v)) {
        text(member(at, "element"));
        // Only noted here, since the id may belong to an element read later; readElement looks it
        // up once the whole tree is known.
        refs.push_back(member(at, "element"));
        return;
    }
    if (v.is_object() && v.contains("x")) {
        point(at);
        return;
    }
    if (v.is_object() && v.contains("width")) {
        objectWith(at, {"width", "height"});
        // Both must be there as numbers, because valueFrom reads them without checking again.
        requiredNumber(at, "width"), requiredNumber(at, "height");
        return;
    }
    refuse(at,
           "must be a text, number, true or false, {\"x\", \"y\"}, {\"width\", \"height\"}, "
           "{\"element\": id} or a list of these");
}

std::vector<std::string> names(const At& at) {
    listOf(at);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < at.value.size(); ++i) out.push_back(text(item(at, i)));
    return out;
}

// Reads one element and, through its children, all below it. The ids and refs are shared by the
// whole recursion, so an id must be unique across the tree, not just among siblings.
ElementSpec readOne(const At& at, int depth, std::map<std::string, std::string>& ids, std::vector<At>& refs) {
    objectWith(at, keys::element);
    // The root has depth 0, so an element at depth 200 is accepted and its child is refused,
    // before any deeper recursion.
    if (depth > 200) refuse(at, "is nested too deep (200 levels at most)");
    ElementSpec e;
    e.where = at.path;
    e.role = requiredText(at, "role");
    e.id = textOr(at, "id", "");
    // A failed emplace leaves the first entry in place, which is why ids[e.id] still gives the
    // first element's path. Empty ids are not entered, so any number of elements may go without
    // one.
    if (!e.id.empty() && !ids.emplace(e.id, at.path).second)
        refuse(member(at, "id"), "two elements have the id \"" + e.id + "\" (the first at " + ids[e.id] + ")");
    if (has(at, "frame")) e.frame = rect(member(at, "frame"));
    for (auto [key, attribute] : namedAttributes)
        if (has(at, key)) {
            checkValue(member(at, key), refs);
            e.attributes.emplace_back(attribute, member(at, key).value);
        }
    if (has(at, "attributes")) {
        At attributes = member(at, "attributes");
        if (!attributes.value.is_object()) refuse(attributes, "must be an object");
        for (const auto& [name, value] : attributes.value.items()) {
            At a{value, attributes.path + "." + name};
            if (name == "AXRole" || name == "AXChildren" || name == "AXPosition" || name == "AXSize")
                refuse(a, "is given by \"role\", \"children\" or \"frame\"");
            // Refused even when the short key is absent: "AXTitle" has to be written as "title",
            // so an attribute never gets its value from two places.
            for (auto [key, attribute] : namedAttributes)
                if (name == attribute) refuse(a, std::string("is given by \"") + key + "\"");
            checkValue(a, refs);
            e.attributes.emplace_back(name, value);
        }
    }
    if (has(at, "actions")) e.actions = names(member(at, "actions"));
    if (has(at, "settable")) e.settable = names(member(at, "settable"));
    eachItem(at, "children", [&](const At& c, std::size_t) { e.children.push_back(readOne(c, depth + 1, ids, refs)); });
    return e;
}

// Relies on checkValue having accepted the value: whatever matches no earlier test is read as a
// size. Numbers all become doubles, so 3 arrives as 3.0.
sys::AXValue valueFrom(const json& v, const std::map<std::string, NodeRef>& nodes) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>();
    if (v.is_array()) {
        sys::AXList list;
        for (const json& item : v) list.push_back(valueFrom(item, nodes));
        return list;
    }
    if (isElementRef(v)) return element(nodes.at(v["element"].get<std::string>()));
    if (v.contains("x")) return sys::Point{v["x"].get<double>(), v["y"].get<double>()};
    return sys::Size{v["width"].get<double>(), v["height"].get<double>()};
}

// Makes the node before its children, which need it as their parent. The list `built` keeps
// pointers into the spec, so the spec must stay alive and unchanged until buildTree has set the
// attributes.
NodeRef buildOne(const NodeRef& parent, const ElementSpec& e, std::map<std::string, NodeRef>& nodes,
                 std::vector<std::pair<NodeRef, const ElementSpec*>>& built) {
    NodeRef node = add(parent, e.role);
    if (!e.id.empty()) nodes[e.id] = node;
    if (e.frame) setFrame(node, *e.frame);
    // 0 is the accessibility API's success code.
    for (const std::string& action : e.actions) onAction(node, action, [] { return 0; });
    for (const std::string& attribute : e.settable) settable(node, attribute);
    built.emplace_back(node, &e);
    for (const ElementSpec& c : e.children) buildOne(node, c, nodes, built);
    return node;
}

}  // namespace

// The ids live for one call, so separate trees may use the same ones. Once this returns, each
// reference is known to name an element, which the nodes.at lookup in valueFrom depends on.
ElementSpec readElement(const At& at) {
    std::map<std::string, std::string> ids;
    std::vector<At> refs;
    ElementSpec root = readOne(at, 0, ids, refs);
    for (const At& ref : refs)
        if (!ids.count(ref.value.get<std::string>()))
            refuse(ref, "names no element of this tree: \"" + ref.value.get<std::string>() + "\"");
    return root;
}

NodeRef buildTree(const NodeRef& parent, const ElementSpec& root) {
    std::map<std::string, NodeRef> nodes;
    std::vector<std::pair<NodeRef, const ElementSpec*>> built;
    // The first pass creates all nodes and fills the id map; a window whose attribute refers to
    // its own button could not be completed before that button is made.
    NodeRef top = buildOne(parent, root, nodes, built);
    // Attributes last, once every element they may refer to exists.
    for (auto& [node, spec] : built)
        for (auto& [name, value] : spec->attributes) set(node, name, valueFrom(value, nodes));
    return top;
}

}  // namespace sim
