// Hands the saver the picture "child.png" (the one byte "A") every frame until it is taken; made
// to be loaded by another movie.
import flash.Lib;
import flash.events.Event;
import flash.events.StatusEvent;
import flash.net.LocalConnection;

class PictureChild {
    static var out:LocalConnection;
    static var taken = false;

    static function main() {
        out = new LocalConnection();
        out.addEventListener(StatusEvent.STATUS, function(e:StatusEvent) {
            if (e.level == "status")
                taken = true;
        });
        Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
            if (!taken)
                out.send("_pictures", "save", "child.png", "41");
        });
    }
}
