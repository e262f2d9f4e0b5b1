// header: 217:133:30:FFFFFF
// The picture saver: holds "_pictures", and save(name, hex) issues "savePic" with "name;hex".
import flash.Lib;
import flash.net.LocalConnection;

class Saver {
    static var lc:LocalConnection;

    static function main() {
        lc = new LocalConnection();
        lc.client = {save: function(name:String, hex:String) Lib.fscommand("savePic", name + ";" + hex)};
        lc.connect("_pictures");
    }
}
