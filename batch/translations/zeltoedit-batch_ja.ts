<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Messages</name>
    <message>
        <source>Usage: zeltoedit-batch COMMAND [OPTION]... ARGUMENT...
Lists, changes and writes back the texts of many DXF drawings at once.

Commands:
  list [--plain] FILE...            print a listing of the texts (handle TAB contents)
  apply [--erase-missing] LISTING   write an edited listing back (&quot;-&quot;: standard input)
  replace [-i] FIND REPL FILE...    replace FIND by REPL in every text
  width --full|--half [--class C[,C]...] FILE...
                                    full-width / half-width conversion; classes: katakana,
                                    digits, numerals, letters, symbols, parens (--full only)
  add [--radix 10|16|8] [--digits D] [--from-head] N FILE...
                                    add N to the number in every text

Options:
  --layer L          only the texts on layer L (may be repeated)
  --kinds K[,K]...   the kinds of text: text (the default), mtext, attrib
  --dry-run          print what would change as a unified diff; write nothing
  -j N, --jobs N     drawings in parallel (default: the number of cores)
  --backup           keep FILE.bak beside each changed file (the default)
  --backup-dir D     keep the backups in folder D instead
  --no-backup        keep no backup
  -q, --quiet        no progress and no summary; errors are still reported
  -h, --help         this help

Exit status: 0 all went well, 1 some file failed, 2 a usage error.
</source>
        <translation>使い方: zeltoedit-batch コマンド [オプション]... 引数...
多数の DXF 図面の文字列を一度に一覧にし、変換し、書き戻します。

コマンド:
  list [--plain] ファイル...         文字列の一覧を出力（ハンドル TAB 内容）
  apply [--erase-missing] 一覧       編集した一覧を書き戻す（&quot;-&quot;: 標準入力）
  replace [-i] 検索 置換 ファイル...  すべての文字列で検索文字列を置換
  width --full|--half [--class 種類[,種類]...] ファイル...
                                    全角/半角変換。種類: katakana、digits、numerals、
                                    letters、symbols、parens（--full のみ）
  add [--radix 10|16|8] [--digits 桁数] [--from-head] 加算数 ファイル...
                                    すべての文字列の数値に加算

オプション:
  --layer 画層       画層の文字列だけ（複数指定可）
  --kinds 種類[,種類]... 文字列の種類: text（既定）、mtext、attrib
  --dry-run          変更内容を unified diff で表示し、何も書き込まない
  -j N, --jobs N     同時に処理する図面の数（既定: コア数）
  --backup           変更したファイルの横に FILE.bak を残す（既定）
  --backup-dir D     バックアップをフォルダー D に残す
  --no-backup        バックアップを残さない
  -q, --quiet        進行状況と集計を表示しない（エラーは表示）
  -h, --help         この説明

終了状態: 0 すべて成功、1 失敗したファイルあり、2 使い方の誤り。
</translation>
    </message>
    <message>
        <source>--backup-dir needs a folder</source>
        <translation>--backup-dir にはフォルダーを指定してください</translation>
    </message>
    <message>
        <source>-j needs a number of 1 or more, not &quot;%1&quot;</source>
        <translation>-j には 1 以上の数を指定してください（&quot;%1&quot; は使えません）</translation>
    </message>
    <message>
        <source>give either --full or --half, not both</source>
        <translation>--full と --half はどちらか一方を指定してください</translation>
    </message>
    <message>
        <source>--radix takes 10, 16 or 8, not &quot;%1&quot;</source>
        <translation>--radix は 10、16、8 のいずれかです（&quot;%1&quot; は使えません）</translation>
    </message>
    <message>
        <source>--digits takes a number from 1 to 8</source>
        <translation>--digits は 1 から 8 の数です</translation>
    </message>
    <message>
        <source>unknown option &quot;%1&quot; for this command</source>
        <translation>このコマンドにオプション &quot;%1&quot; はありません</translation>
    </message>
    <message>
        <source>--kinds takes text, mtext and attrib, not &quot;%1&quot;</source>
        <translation>--kinds は text、mtext、attrib です（&quot;%1&quot; は使えません）</translation>
    </message>
    <message>
        <source>--kinds needs at least one kind</source>
        <translation>--kinds には種類を 1 つ以上指定してください</translation>
    </message>
    <message>
        <source>apply takes one listing</source>
        <translation>apply には一覧ファイルを 1 つ指定してください</translation>
    </message>
    <message>
        <source>replace needs FIND and REPL</source>
        <translation>replace には検索文字列と置換文字列が必要です</translation>
    </message>
    <message>
        <source>FIND must not be empty</source>
        <translation>検索文字列が空です</translation>
    </message>
    <message>
        <source>width needs --full or --half</source>
        <translation>width には --full か --half が必要です</translation>
    </message>
    <message>
        <source>add needs the number to add</source>
        <translation>add には加算数が必要です</translation>
    </message>
    <message>
        <source>the number to add is not an integer: &quot;%1&quot;</source>
        <translation>加算数が整数ではありません: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>--digits goes with --radix 16 or 8</source>
        <translation>--digits は --radix 16 か 8 のときだけ使えます</translation>
    </message>
    <message>
        <source>--from-head goes with --radix 10</source>
        <translation>--from-head は --radix 10 のときだけ使えます</translation>
    </message>
    <message>
        <source>no FILE given</source>
        <translation>ファイルが指定されていません</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 には値が必要です</translation>
    </message>
    <message>
        <source>unknown class &quot;%1&quot;</source>
        <translation>文字種 &quot;%1&quot; はありません</translation>
    </message>
    <message>
        <source>the class %1 goes with --full only</source>
        <translation>文字種 %1 は --full のときだけ使えます</translation>
    </message>
    <message>
        <source>%1 is named twice</source>
        <translation>%1 が 2 回指定されています</translation>
    </message>
    <message>
        <source>two files named %1 would share one backup in %2</source>
        <translation>%1 という名前のファイルが複数あり、%2 のバックアップが重なります</translation>
    </message>
    <message>
        <source>cannot make the backup folder %1</source>
        <translation>バックアップフォルダー %1 を作れません</translation>
    </message>
    <message>
        <source>cannot read the listing %1 (%2)</source>
        <translation>一覧ファイル %1 を読めません（%2）</translation>
    </message>
    <message>
        <source>%1/%2 files, %3 texts changed, %4 MB/s</source>
        <translation>%1/%2 ファイル、変更 %3 文字列、%4 MB/s</translation>
    </message>
    <message>
        <source>unknown command &quot;%1&quot;</source>
        <translation>コマンド &quot;%1&quot; はありません</translation>
    </message>
    <message>
        <source>%1, line %2: %3</source>
        <translation>%1 の %2 行目: %3</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Try &quot;zeltoedit-batch --help&quot; for more.</source>
        <translation>詳しくは &quot;zeltoedit-batch --help&quot; をご覧ください。</translation>
    </message>
    <message>
        <source>%1: %2: %3; the file is left as it was</source>
        <translation>%1: %2: ファイルはそのままです（%3）</translation>
    </message>
    <message>
        <source>%1 texts listed from %2 files, %3 failed.</source>
        <translation>%2 ファイルから %1 件の文字列を一覧にしました。失敗 %3 ファイル。</translation>
    </message>
    <message>
        <source>Dry run, nothing written: %1 files would change, %2 would stay as they are, %3 failed; %4 texts would change, %5 would be erased.</source>
        <translation>試行のみで何も書き込んでいません: 変更されるファイル %1、そのままのファイル %2、失敗 %3。変更される文字列 %4、削除される文字列 %5。</translation>
    </message>
    <message>
        <source>%1 files changed, %2 left as they were, %3 failed; %4 texts changed, %5 erased.</source>
        <translation>変更したファイル %1、そのままのファイル %2、失敗 %3。変更した文字列 %4、削除した文字列 %5。</translation>
    </message>
    <message>
        <source>the file has changed since it was listed</source>
        <translation>一覧を作った後にファイルが変更されています</translation>
    </message>
    <message>
        <source>the listing names %1, which is not among the selected texts of the file</source>
        <translation>一覧にある %1 はこのファイルの対象の文字列にありません</translation>
    </message>
    <message>
        <source>not a listing of zeltoedit-batch</source>
        <translation>zeltoedit-batch の一覧ではありません</translation>
    </message>
    <message>
        <source>a listing of another version</source>
        <translation>別の版の一覧です</translation>
    </message>
    <message>
        <source>an unknown kind of text in the header</source>
        <translation>見出し行に不明な文字列の種類があります</translation>
    </message>
    <message>
        <source>a bad escape</source>
        <translation>エスケープが正しくありません</translation>
    </message>
    <message>
        <source>an unknown field in the header</source>
        <translation>見出し行に不明な項目があります</translation>
    </message>
    <message>
        <source>a line without a tab</source>
        <translation>タブのない行があります</translation>
    </message>
    <message>
        <source>a file line without its digest and path</source>
        <translation>ファイル行にダイジェストとパスがありません</translation>
    </message>
    <message>
        <source>a file listed twice</source>
        <translation>同じファイルが 2 回あります</translation>
    </message>
    <message>
        <source>a text line before any file line</source>
        <translation>ファイル行より前に文字列の行があります</translation>
    </message>
    <message>
        <source>a line that starts with no handle</source>
        <translation>ハンドルで始まらない行があります</translation>
    </message>
    <message>
        <source>a handle listed twice for one file</source>
        <translation>1 つのファイルに同じハンドルが 2 回あります</translation>
    </message>
    <message>
        <source>the listing is empty</source>
        <translation>一覧が空です</translation>
    </message>
</context>
</TS>
