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
    <message>
        <source>%1 was recovered from a damaged file: save the repaired drawing under another name (Save As), or confirm that it replaces the damaged file.</source>
        <translation>%1 は壊れたファイルから修復しました。修復した図面は別の名前で保存する（名前を付けて保存）か、壊れたファイルを置き換えると確かめてから保存してください。</translation>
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
    <message>
        <source>line %1: %2</source>
        <translation>%1 行目: %2</translation>
    </message>
    <message numerus="yes">
        <source>%n more</source>
        <translation>
            <numerusform>ほか %n 件</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n problems repaired: </source>
        <translation>
            <numerusform>%n 件の問題を修復しました: </numerusform>
        </translation>
    </message>
    <message>
        <source>Drawing Recovered</source>
        <translation>図面を修復しました</translation>
    </message>
    <message>
        <source>%1 is damaged and was opened with what could be read.</source>
        <translation>%1 は壊れているため、読める所だけで開きました。</translation>
    </message>
    <message>
        <source>The file itself is unchanged. Save the repaired drawing with Save As.</source>
        <translation>ファイルそのものは変えていません。修復した図面は「名前を付けて保存」で保存してください。</translation>
    </message>
    <message>
        <source>%1 was recovered from a damaged file. Save the repaired drawing under another name, or replace the damaged file with it?</source>
        <translation>%1 は壊れたファイルから修復しました。修復した図面を別の名前で保存しますか、それとも壊れたファイルをこれで置き換えますか?</translation>
    </message>
    <message>
        <source>&amp;Replace</source>
        <translation>置き換える(&amp;R)</translation>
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
    <name>dxf</name>
    <message>
        <source>%1: not a file</source>
        <translation>%1: ファイルではありません</translation>
    </message>
    <message>
        <source>%1: cannot open the file: %2</source>
        <translation>%1: ファイルを開けません: %2</translation>
    </message>
    <message>
        <source>%1: the file is too large (2 GiB or more)</source>
        <translation>%1: ファイルが大きすぎます（2 GiB 以上）</translation>
    </message>
    <message>
        <source>%1: cannot read the file: %2</source>
        <translation>%1: ファイルを読めません: %2</translation>
    </message>
    <message>
        <source>the file is too large (2 GiB or more)</source>
        <translation>ファイルが大きすぎます（2 GiB 以上）</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>ファイルが空です</translation>
    </message>
    <message>
        <source>line %1: %2</source>
        <translation>%1 行目: %2</translation>
    </message>
    <message>
        <source>a group code was expected, found &quot;%1&quot;</source>
        <translation>グループコードがあるはずの所に「%1」があります</translation>
    </message>
    <message>
        <source>binary DXF is not supported, only ASCII DXF</source>
        <translation>バイナリ DXF には対応していません（ASCII DXF のみです）</translation>
    </message>
    <message>
        <source>the file breaks off; its last lines were left out</source>
        <translation>ファイルが途中で切れているため、最後の行を除きました</translation>
    </message>
    <message>
        <source>lines that are not group codes and values were left out</source>
        <translation>グループコードと値になっていない行を除きました</translation>
    </message>
    <message>
        <source>a section name (group 2) was expected</source>
        <translation>セクション名（グループ 2）があるはずの所にありません</translation>
    </message>
    <message>
        <source>a section without a name was left out</source>
        <translation>名前のないセクションを除きました</translation>
    </message>
    <message>
        <source>the file does not start with a group 0</source>
        <translation>ファイルがグループ 0 で始まっていません</translation>
    </message>
    <message>
        <source>a section begins before the previous one ends</source>
        <translation>前のセクションが終わる前に次のセクションが始まっています</translation>
    </message>
    <message>
        <source>a section that was not closed was closed</source>
        <translation>閉じていないセクションを閉じました</translation>
    </message>
    <message>
        <source>the file ends inside a section (EOF before ENDSEC)</source>
        <translation>セクションの途中でファイルが終わっています（ENDSEC の前に EOF）</translation>
    </message>
    <message>
        <source>an ENDSEC inside a section was left out</source>
        <translation>セクションの途中の ENDSEC を除きました</translation>
    </message>
    <message>
        <source>ENDSEC without a section</source>
        <translation>セクションのない ENDSEC があります</translation>
    </message>
    <message>
        <source>an ENDSEC without a section was left out</source>
        <translation>セクションのない ENDSEC を除きました</translation>
    </message>
    <message>
        <source>&quot;%1&quot; lies outside any section</source>
        <translation>「%1」がどのセクションにも属していません</translation>
    </message>
    <message>
        <source>a record outside any section was left out</source>
        <translation>どのセクションにも属さないレコードを除きました</translation>
    </message>
    <message>
        <source>no section of a DXF drawing could be read</source>
        <translation>DXF 図面のセクションを一つも読めませんでした</translation>
    </message>
    <message>
        <source>the file is truncated: a section is not closed and there is no EOF</source>
        <translation>ファイルが途中で切れています：セクションが閉じておらず、EOF がありません</translation>
    </message>
    <message>
        <source>the file is truncated: there is no EOF</source>
        <translation>ファイルが途中で切れています：EOF がありません</translation>
    </message>
    <message>
        <source>the last record, cut short, was left out</source>
        <translation>途中で切れた最後のレコードを除きました</translation>
    </message>
    <message>
        <source>a vertex or attribute list was ended</source>
        <translation>頂点または属性の並びを終わらせました</translation>
    </message>
    <message>
        <source>the missing end of file was added</source>
        <translation>なかったファイルの終わり（EOF）を加えました</translation>
    </message>
    <message>
        <source>%1 has an absurd count %2 in group %3</source>
        <translation>%1 のグループ %3 の個数 %2 はあり得ない値です</translation>
    </message>
    <message>
        <source>a wrong count of %1 was set to what it holds</source>
        <translation>%1 の誤った個数を実際の数に直しました</translation>
    </message>
    <message>
        <source>no entity has the handle &quot;%1&quot;</source>
        <translation>ハンドル「%1」のエンティティはありません</translation>
    </message>
    <message>
        <source>the entity &quot;%1&quot; is not a text</source>
        <translation>エンティティ「%1」は文字ではありません</translation>
    </message>
    <message>
        <source>the drawing has no free handle left</source>
        <translation>図面に使えるハンドルが残っていません</translation>
    </message>
    <message>
        <source>the edit is refused, the drawing could not be read again: %1</source>
        <translation>図面を読み直せなくなるため、編集を断りました: %1</translation>
    </message>
    <message>
        <source>it would reach 2 GiB</source>
        <translation>2 GiB に達します</translation>
    </message>
    <message>
        <source>the entity does not start with its type</source>
        <translation>エンティティが種類から始まっていません</translation>
    </message>
    <message>
        <source>group code %1 cannot stand there</source>
        <translation>グループコード %1 はそこに置けません</translation>
    </message>
    <message>
        <source>a value of group %1 is not one line</source>
        <translation>グループ %1 の値が 1 行ではありません</translation>
    </message>
    <message>
        <source>the count in group %1 is absurd</source>
        <translation>グループ %1 の個数があり得ない値です</translation>
    </message>
    <message>
        <source>the %1 must not contain a line break or NUL</source>
        <translation>%1 に改行や NUL は使えません</translation>
    </message>
    <message>
        <source>a coordinate is not a finite number</source>
        <translation>座標が有限の数ではありません</translation>
    </message>
    <message>
        <source>the text takes %1 bytes in the file&apos;s encoding, more than the %2 that a DXF %3 string holds</source>
        <translation>文字列がファイルの文字コードで %1 バイトになり、DXF %3 の文字列に入る %2 バイトを超えます</translation>
    </message>
    <message>
        <source>the layer name is empty</source>
        <translation>画層名が空です</translation>
    </message>
    <message>
        <source>a layer name cannot contain &quot;%1&quot;</source>
        <translation>画層名に「%1」は使えません</translation>
    </message>
    <message>
        <source>alignment code %1 is outside 0-14</source>
        <translation>位置合わせコード %1 が 0～14 の範囲外です</translation>
    </message>
    <message>
        <source>an MTEXT has no alignment point</source>
        <translation>マルチテキストには位置合わせ点がありません</translation>
    </message>
    <message>
        <source>an MTEXT takes alignment code 0 only</source>
        <translation>マルチテキストの位置合わせコードは 0 のみです</translation>
    </message>
    <message>
        <source>the entity &quot;%1&quot; has an attached sequence and cannot be copied</source>
        <translation>エンティティ「%1」には付属の並びがあるため複写できません</translation>
    </message>
    <message>
        <source>the entity &quot;%1&quot; belongs in a sequence and cannot be copied</source>
        <translation>エンティティ「%1」は並びの一部のため複写できません</translation>
    </message>
    <message>
        <source>the drawing has no handles; entities cannot be copied</source>
        <translation>図面にハンドルがないため、エンティティを複写できません</translation>
    </message>
    <message>
        <source>the record &quot;%1&quot; holds the drawing&apos;s structure and cannot be erased</source>
        <translation>レコード「%1」は図面の構造を成すため削除できません</translation>
    </message>
    <message>
        <source>erasing &quot;%1&quot; would make the vertex or attribute after it part of the entity before it</source>
        <translation>「%1」を削除すると、その後の頂点または属性が前のエンティティの一部になってしまいます</translation>
    </message>
    <message>
        <source>cannot write &quot;%1&quot;: %2</source>
        <translation>「%1」に書き込めません: %2</translation>
    </message>
    <message>
        <source>cannot keep a backup of &quot;%1&quot; as &quot;%2&quot;</source>
        <translation>「%1」の控えを「%2」として残せません</translation>
    </message>
    <message>
        <source>group code %1 is out of range</source>
        <translation>グループコード %1 が範囲外です</translation>
    </message>
    <message>
        <source>the file ends after a group code, without its value</source>
        <translation>グループコードの後に値がないままファイルが終わっています</translation>
    </message>
    <message>
        <source>the group code line is too long</source>
        <translation>グループコードの行が長すぎます</translation>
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
