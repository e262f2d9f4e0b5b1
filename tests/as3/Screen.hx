// A screen that hands a picture to the saver over LocalConnection as it starts (again each
// frame until the saver took it), with a white button that issues its command.
import flash.Lib;
import flash.display.Sprite;
import flash.events.Event;
import flash.events.MouseEvent;
import flash.events.StatusEvent;
import flash.net.LocalConnection;

class Screen {
    static var out:LocalConnection;
    static var sent = false;

    public static function start(button:Array<Int>, command:String, picture:String, hex:String) {
        var b = new Sprite();
        b.graphics.beginFill(0xffffff);
        b.graphics.drawRect(button[0], button[1], button[2], button[3]);
        b.addEventListener(MouseEvent.CLICK, function(_) Lib.fscommand(command));
        Lib.current.addChild(b);
        out = new LocalConnection();
        out.addEventListener(StatusEvent.STATUS, function(e:StatusEvent) sent = sent || e.level == "status");
        Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
            if (!sent)
                out.send("_pictures", "save", picture, hex);
        });
    }
}
