// Holds the connection "parent", reporting each call of its method m as the command "m" with
// "parent:" and its value, then loads "child.swf" beside it and reports "loaded".
import flash.Lib;
import flash.display.Loader;
import flash.events.Event;
import flash.net.LocalConnection;
import flash.net.URLRequest;

class LoadingHolder {
    static var lc:LocalConnection;
    static var loader:Loader;

    static function main() {
        lc = new LocalConnection();
        lc.client = {m: function(x:Dynamic) Lib.fscommand("m", "parent:" + Std.string(x))};
        lc.connect("parent");
        loader = new Loader();
        loader.contentLoaderInfo.addEventListener(Event.COMPLETE, function(_) Lib.fscommand("loaded", ""));
        Lib.current.addChild(loader);
        loader.load(new URLRequest("child.swf"));
    }
}
