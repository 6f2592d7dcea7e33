"""A StatusNotifierWatcher of our own on the session bus: enough for Qt to show its icon there, and to click it
(Activate) where no panel can run, as under a headless Wayland compositor."""

import threading

from gi.repository import Gio, GLib

INTERFACE = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""


class StatusNotifierWatcher:
    def __init__(self):
        self.items = []  # bus names of the registered items
        self._connection = Gio.bus_get_sync(Gio.BusType.SESSION)
        info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
        self._registration = self._connection.register_object("/StatusNotifierWatcher", info, self._call,
                                                              self._property, None)
        self._name = Gio.bus_own_name_on_connection(self._connection, "org.kde.StatusNotifierWatcher", 0, None,
                                                    None)
        self._loop = GLib.MainLoop()
        threading.Thread(target=self._loop.run, daemon=True).start()

    def _call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            self.items.append(sender)
        invocation.return_value(None)

    def _property(self, connection, sender, path, interface, name):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", list(self.items)),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    def activate(self, item, x=0, y=0):
        """A left click on the item's icon, as a host reports it."""
        self._connection.call_sync(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                                   GLib.Variant("(ii)", (x, y)), None, Gio.DBusCallFlags.NONE, 10000, None)

    def icon(self, item):
        """The item's icon as a host reads it: its theme icon name and the sizes of its pixmaps."""
        def read(name):
            reply = self._connection.call_sync(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                               GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), None,
                                               Gio.DBusCallFlags.NONE, 10000, None)
            return reply.unpack()[0]
        return read("IconName"), sorted((width, height) for width, height, _ in read("IconPixmap"))

    def close(self):
        self._loop.quit()
        Gio.bus_unown_name(self._name)
        self._connection.unregister_object(self._registration)
