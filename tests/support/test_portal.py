#!/usr/bin/python3
"""A desktop portal's file chooser for tests, on the bus at ADDRESS: it answers OpenFile and
SaveFile with a request handle, writes what it was asked to RECORD, and then sends the request's
Response with CODE, the file URI URI and the "include_subfolders" choice SUBFOLDERS."""
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.portal.FileChooser">
<method name="OpenFile"><arg type="s" direction="in"/><arg type="s" direction="in"/>
  <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
<method name="SaveFile"><arg type="s" direction="in"/><arg type="s" direction="in"/>
  <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
</interface></node>"""

address, code, uri, subfolders, record = sys.argv[1:6]
bus = Gio.DBusConnection.new_for_address_sync(
    address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def answer(sender, handle):
    results = {"uris": GLib.Variant("as", [uri]),
               "choices": GLib.Variant("a(ss)", [("include_subfolders", subfolders)])}
    bus.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                    GLib.Variant("(ua{sv})", (int(code), results)))
    return False


def on_call(connection, sender, path, interface, method, parameters, invocation):
    parent = parameters.get_child_value(0).get_string()
    title = parameters.get_child_value(1).get_string()
    options = parameters.get_child_value(2)
    token = options.lookup_value("handle_token", GLib.VariantType("s"))
    handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (
        sender[1:].replace(".", "_"), token.get_string() if token else "t")
    with open(record, "w") as out:
        out.write("method=%s\nparent=%s\ntitle=%s\noptions=%s\n" % (method, parent, title, options.print_(False)))
    invocation.return_value(GLib.Variant("(o)", (handle,)))
    GLib.timeout_add(50, answer, sender, handle)


node = Gio.DBusNodeInfo.new_for_xml(XML)
bus.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], on_call, None, None)
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
              GLib.Variant("(su)", ("org.freedesktop.portal.Desktop", 4)), None, Gio.DBusCallFlags.NONE, -1, None)
GLib.MainLoop().run()
