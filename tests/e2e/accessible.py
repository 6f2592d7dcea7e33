"""What a screen reader sees of a running application, through AT-SPI: controls found by their accessible names,
with their places on the screen, so a test can click them with the mouse as a user would."""

import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

Atspi.init()


class Node:
    """One accessible object, read afresh each time (the application does not announce every change)."""

    def __init__(self, accessible):
        self.accessible = accessible

    @property
    def name(self):
        return self.accessible.get_name() or ""

    @property
    def description(self):
        return self.accessible.get_description() or ""

    @property
    def role(self):
        return self.accessible.get_role_name()

    def states(self):
        return self.accessible.get_state_set()

    def showing(self):
        states = self.states()
        return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)

    def enabled(self):
        return self.states().contains(Atspi.StateType.ENABLED)

    def has_state(self, state):
        return self.states().contains(state)

    def parent(self):
        parent = self.accessible.get_parent()
        return Node(parent) if parent is not None else None

    # What a screen reader or dictation tool does instead of the mouse and keyboard.
    def actions(self):
        if "Action" not in self.accessible.get_interfaces():
            return []
        with warnings.catch_warnings():  # its successor, get_name, is not in every libatspi yet
            warnings.simplefilter("ignore", DeprecationWarning)
            return [Atspi.Action.get_action_name(self.accessible, i)
                    for i in range(Atspi.Action.get_n_actions(self.accessible))]

    def do(self, action=None):
        """Runs the named action, or the first one."""
        names = self.actions()
        index = names.index(action) if action else 0
        return Atspi.Action.do_action(self.accessible, index)

    def set_text(self, text):
        return Atspi.EditableText.set_text_contents(self.accessible, text)

    def insert_text(self, position, text):
        return Atspi.EditableText.insert_text(self.accessible, position, text, len(text))

    def delete_text(self, start, end):
        return Atspi.EditableText.delete_text(self.accessible, start, end)

    def extents(self):
        rect = self.accessible.get_extents(Atspi.CoordType.SCREEN)
        return rect.x, rect.y, rect.width, rect.height

    def centre(self):
        x, y, w, h = self.extents()
        return x + w // 2, y + h // 2

    def text(self):
        if "Text" not in self.accessible.get_interfaces():
            return self.name
        return Atspi.Text.get_text(self.accessible, 0, Atspi.Text.get_character_count(self.accessible))

    def children(self):
        # An object may go while it is being read (a view replaced as the panel changes); as a screen reader
        # would, take it as having no more children rather than failing the whole look.
        found = []
        try:
            for index in range(self.accessible.get_child_count()):
                child = self.accessible.get_child_at_index(index)
                if child is not None:
                    found.append(Node(child))
        except gi.repository.GLib.Error:
            pass
        return found

    def walk(self):
        yield self
        for child in self.children():
            yield from child.walk()

    def __repr__(self):
        return f"<{self.role} {self.name!r} at {self.extents()}>"


class Application:
    """The accessible tree of the application whose process id is pid."""

    def __init__(self, pid):
        self.pid = pid

    def root(self):
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            try:
                if app is not None and app.get_process_id() == self.pid:
                    # Every question goes to the application: a cached answer may be out of date.
                    app.set_cache_mask(Atspi.Cache.NONE)
                    app.clear_cache()
                    return Node(app)
            except gi.repository.GLib.Error:
                continue
        return None

    def find_all(self, name=None, role=None, showing=True, predicate=None):
        root = self.root()
        if root is None:
            return []
        found = []
        for node in root.walk():
            try:
                if name is not None and node.name != name:
                    continue
                if role is not None and node.role != role:
                    continue
                if showing and not node.showing():
                    continue
                if predicate and not predicate(node):
                    continue
                found.append(node)
            except gi.repository.GLib.Error:
                continue
        return found

    def find(self, name=None, role=None, showing=True, predicate=None):
        found = self.find_all(name, role, showing, predicate)
        return found[0] if found else None

    def dump(self):
        root = self.root()
        lines = []

        def visit(node, depth):
            try:
                flag = "" if node.showing() else " (hidden)"
                lines.append(f"{'  ' * depth}{node.role} {node.name!r} {node.extents()}{flag}")
                for child in node.children():
                    visit(child, depth + 1)
            except gi.repository.GLib.Error as error:
                lines.append(f"{'  ' * depth}! {error}")

        if root:
            visit(root, 0)
        return "\n".join(lines)
