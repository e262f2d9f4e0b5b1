// Loads "child.swf" beside it (an ActionScript 1/2 movie of the test's), then sends "m" with
// "from AS3" to "held"; reports the status as "status".
import flash.Lib;
import flash.display.Loader;
import flash.events.Event;
import flash.events.StatusEvent;
import flash.net.LocalConnection;
import flash.net.URLRequest;

class LoadingSender {
    static var out:LocalConnection;
    static var loader:Loader;

    static function main() {
        loader = new Loader();
        loader.contentLoaderInfo.addEventListener(Event.COMPLETE, function(_) {
            Lib.fscommand("loaded", "");
            out = new LocalConnection();
            out.addEventListener(StatusEvent.STATUS, function(e:StatusEvent) Lib.fscommand("status", e.level));
            out.send("held", "m", "from AS3");
        });
        Lib.current.addChild(loader);
        loader.load(new URLRequest("child.swf"));
    }
}
