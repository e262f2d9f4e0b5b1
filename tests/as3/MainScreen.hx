// header: 740:400:30:2060A0
class MainScreen {
    static function main() Screen.start([100, 100, 200, 100], "toGame", "main.png", "89504e470d0a1a0a00ff10");
}
