<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>cadhost::HostDrawing</name>
    <message>
        <source>No drawing is open.</source>
        <translation>図面が開かれていません。</translation>
    </message>
    <message>
        <source>The drawing has no text %1.</source>
        <translation>図面に文字 %1 がありません。</translation>
    </message>
    <message>
        <source>Copy Text</source>
        <translation>文字の複写</translation>
    </message>
    <message>
        <source>Erase</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>Change Text</source>
        <translation>文字の変更</translation>
    </message>
    <message>
        <source>Change Alignment</source>
        <translation>文字位置合わせの変更</translation>
    </message>
    <message>
        <source>Move Text</source>
        <translation>文字の移動</translation>
    </message>
    <message>
        <source>Edit Text</source>
        <translation>文字の編集</translation>
    </message>
    <message>
        <source>Edit %1 Texts</source>
        <translation>%1 個の文字の編集</translation>
    </message>
</context>
<context>
    <name>cadhost::HostWindow</name>
    <message numerus="yes">
        <source>  [%n picked]</source>
        <translation>
            <numerusform>  [%n 個を選択]</numerusform>
        </translation>
    </message>
    <message>
        <source>Pick texts: click, or drag a box left→right (inside) or right→left (touching). Shift removes. Enter or right click: done, Esc: cancel.</source>
        <translation>文字を選択: クリック、または枠を左→右（内側）か右→左（交差）にドラッグ。Shift で除外。Enter か右クリック: 確定、Esc: キャンセル。</translation>
    </message>
    <message>
        <source>Picking for the editor. Enter: done, Esc: cancel.</source>
        <translation>エディタのために選択中。Enter: 確定、Esc: キャンセル。</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>開く(&amp;O)...</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>上書き保存(&amp;S)</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>名前を付けて保存(&amp;A)...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>終了(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>表示(&amp;V)</translation>
    </message>
    <message>
        <source>Zoom to &amp;Extents</source>
        <translation>全体表示(&amp;E)</translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation>拡大(&amp;I)</translation>
    </message>
    <message>
        <source>Zoom &amp;Out</source>
        <translation>縮小(&amp;O)</translation>
    </message>
    <message>
        <source>(no drawing)</source>
        <translation>（図面なし）</translation>
    </message>
    <message>
        <source>Open Drawing</source>
        <translation>図面を開く</translation>
    </message>
    <message>
        <source>Could not open %1:
%2</source>
        <translation>%1 を開けませんでした:
%2</translation>
    </message>
    <message numerus="yes">
        <source>%n entities have no handle and cannot be picked or edited.</source>
        <translation>
            <numerusform>%n 個の図形はハンドルがないため、選択も編集もできません。</numerusform>
        </translation>
    </message>
    <message>
        <source>Save Drawing</source>
        <translation>図面の保存</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>%1 を保存しました</translation>
    </message>
    <message>
        <source>DXF drawings (*.dxf *.DXF);;All files (*)</source>
        <translation>DXF 図面 (*.dxf *.DXF);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>Save Drawing As</source>
        <translation>名前を付けて図面を保存</translation>
    </message>
    <message>
        <source>DXF drawings (*.dxf *.DXF)</source>
        <translation>DXF 図面 (*.dxf *.DXF)</translation>
    </message>
    <message>
        <source>cadhost</source>
        <translation>cadhost</translation>
    </message>
    <message>
        <source>%1 has unsaved changes. Save them?</source>
        <translation>%1 には保存されていない変更があります。保存しますか?</translation>
    </message>
    <message numerus="yes">
        <source>%n picked.</source>
        <translation>
            <numerusform>%n 個を選択しました。</numerusform>
        </translation>
    </message>
    <message>
        <source>Pick cancelled.</source>
        <translation>選択をキャンセルしました。</translation>
    </message>
    <message>
        <source>Unknown window state %1 (1 restores, 2 minimises, 3 maximises).</source>
        <translation>ウィンドウの状態 %1 は使えません（1: 元に戻す、2: 最小化、3: 最大化）。</translation>
    </message>
    <message>
        <source>No D-Bus session bus: the editor cannot reach this window</source>
        <translation>D-Bus セッションバスがありません: エディタはこのウィンドウを使えません</translation>
    </message>
    <message>
        <source>D-Bus: %1</source>
        <translation>D-Bus: %1</translation>
    </message>
    <message>
        <source>Waiting: another cadhost serves the editor</source>
        <translation>待機中: 別の cadhost がエディタにつながっています</translation>
    </message>
    <message>
        <source>Not connected: the bus refused this window</source>
        <translation>未接続: バスがこのウィンドウを受け付けませんでした</translation>
    </message>
    <message>
        <source>&amp;Lineweights</source>
        <translation>線の太さ(&amp;L)</translation>
    </message>
    <message>
        <source>La&amp;yers Panel</source>
        <translation>画層パネル(&amp;Y)</translation>
    </message>
    <message numerus="yes">
        <source>%n duplicate handles repaired; saving keeps the repair.</source>
        <translation>
            <numerusform>重複したハンドルを %n 個修復しました。保存すると修復が残ります。</numerusform>
        </translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>編集(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>元に戻す(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>やり直し(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Undo %1</source>
        <translation>元に戻す: %1(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Redo %1</source>
        <translation>やり直し: %1(&amp;R)</translation>
    </message>
    <message>
        <source>Recover Unsaved Changes</source>
        <translation>保存されていない変更の復元</translation>
    </message>
    <message>
        <source>%1 has unsaved changes from %2, kept when cadhost ended without saving them.
Restore them, or discard them?</source>
        <translation>%1 には %2 の保存されていない変更があります（cadhost が保存せずに終了したときに残したものです）。
復元しますか、それとも破棄しますか?</translation>
    </message>
    <message>
        <source>&amp;Restore</source>
        <translation>復元(&amp;R)</translation>
    </message>
    <message>
        <source>The unsaved changes of %1 from %2 are kept for the next time it opens.</source>
        <translation>%1 の %2 の保存されていない変更は、次に開くときのために残してあります。</translation>
    </message>
    <message>
        <source>Restored the unsaved changes of %1 from %2; save to keep them.</source>
        <translation>%1 の %2 の保存されていない変更を復元しました。残すには保存してください。</translation>
    </message>
    <message>
        <source>Discarded the unsaved changes of %1 from %2.</source>
        <translation>%1 の %2 の保存されていない変更を破棄しました。</translation>
    </message>
    <message>
        <source>%1 has unsaved changes from an earlier cadhost: open it from the File menu to restore them.</source>
        <translation>%1 には以前の cadhost が残した保存されていない変更があります。復元するには[ファイル]メニューから開いてください。</translation>
    </message>
</context>
<context>
    <name>cadhost::LayersDock</name>
    <message>
        <source>Layers</source>
        <translation>画層</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>A small CAD: shows a DXF drawing, lets the editor pick and change its texts over D-Bus, and saves it.</source>
        <translation>小さな CAD: DXF 図面を表示し、D-Bus を通してエディタに文字を選択・変更させ、図面を保存します。</translation>
    </message>
    <message>
        <source>Opens the drawing without serving it, saves a picture of the window to &lt;png&gt; and quits.</source>
        <translation>図面を開き（エディタには提供せず）、ウィンドウの画像を &lt;png&gt; に保存して終了します。</translation>
    </message>
    <message>
        <source>The DXF drawing to open.</source>
        <translation>開く DXF 図面。</translation>
    </message>
    <message>
        <source>What to do with unsaved changes that an earlier cadhost left for the drawing: ask (the default), restore or discard.</source>
        <translation>以前の cadhost が図面に残した保存されていない変更の扱い: ask（確認する、既定）、restore（復元）、discard（破棄）。</translation>
    </message>
</context>
</TS>
