<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>kelvorin::FileChooser</name>
    <message>
        <source>Open</source>
        <translation>開く</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>名前を付けて保存</translation>
    </message>
    <message>
        <source>Look in:</source>
        <translation>場所:</translation>
    </message>
    <message>
        <source>Parent folder</source>
        <translation>上のフォルダ</translation>
    </message>
    <message>
        <source>File name:</source>
        <translation>ファイル名:</translation>
    </message>
    <message>
        <source>CSV files (*.csv *.txt *.gz *.zst)</source>
        <translation>CSV ファイル (*.csv *.txt *.gz *.zst)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>すべてのファイル (*)</translation>
    </message>
    <message>
        <source>Files of type:</source>
        <translation>ファイルの種類:</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
</context>
<context>
    <name>kelvorin::OptionsPanel</name>
    <message>
        <source>First line is a header</source>
        <translation>1 行目は見出し</translation>
    </message>
    <message>
        <source>--header: the first line is neither sorted nor totalled; the output starts with its key and item fields</source>
        <translation>--header: 1 行目は並べ替えも集計もせず、出力の先頭にそのキーと項目の欄を書きます</translation>
    </message>
    <message>
        <source>the folder the program started in</source>
        <translation>プログラムを起動したフォルダ</translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation>選択...</translation>
    </message>
    <message>
        <source>Work folder (-T):</source>
        <translation>作業フォルダ (-T):</translation>
    </message>
    <message>
        <source>all cores</source>
        <translation>全コア</translation>
    </message>
    <message>
        <source>Threads (-j):</source>
        <translation>スレッド数 (-j):</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>オプション</translation>
    </message>
    <message>
        <source>Work folder</source>
        <translation>作業フォルダ</translation>
    </message>
    <message>
        <source>Exact totals</source>
        <translation>厳密な合計</translation>
    </message>
    <message>
        <source>--exact: exact decimal totals (up to 24 integer digits and 18 decimals)</source>
        <translation>--exact: 誤差のない 10 進の合計 (整数部 24 桁、小数部 18 桁まで)</translation>
    </message>
    <message>
        <source>Money notation</source>
        <translation>金額表記</translation>
    </message>
    <message>
        <source>--amounts: items written as money (&quot;1,234&quot;, ¥1,000, ▲100, (100)) are read as their amounts</source>
        <translation>--amounts: 金額の書き方の項目 (&quot;1,234&quot;、¥1,000、▲100、(100)) をその金額として読みます</translation>
    </message>
    <message>
        <source>Strict reading</source>
        <translation>厳密な読み込み</translation>
    </message>
    <message>
        <source>--strict: the job fails at the first line whose item is not wholly a number</source>
        <translation>--strict: 項目が数値だけでない最初の行でジョブを失敗にします</translation>
    </message>
    <message>
        <source>RFC 4180 fields</source>
        <translation>RFC 4180 の欄</translation>
    </message>
    <message>
        <source>--rfc4180: quoted fields with &quot;&quot; for a quote, delimiters and line breaks inside quotes, blanks kept</source>
        <translation>--rfc4180: 引用符で囲んだ欄 (&quot;&quot; は引用符 1 つ、引用符の中の区切り文字と改行も欄の内)、空白はそのまま</translation>
    </message>
    <message>
        <source>tab</source>
        <translation>タブ</translation>
    </message>
    <message>
        <source>Delimiter (-t):</source>
        <translation>区切り文字 (-t):</translation>
    </message>
    <message>
        <source>Encoding (--encoding):</source>
        <translation>文字コード (--encoding):</translation>
    </message>
</context>
<context>
    <name>kelvorin::PreviewPane</name>
    <message>
        <source>the first lines have 1 field</source>
        <translation>先頭の行は 1 欄です</translation>
    </message>
    <message>
        <source>the first lines have %1 fields</source>
        <translation>先頭の行は %1 欄です</translation>
    </message>
    <message>
        <source>the first lines have %1 to %2 fields</source>
        <translation>先頭の行は %1 から %2 欄です</translation>
    </message>
    <message>
        <source>key %1</source>
        <translation>キー %1</translation>
    </message>
    <message>
        <source>Key %1 is column %2</source>
        <translation>キー %1 は %2 欄目です</translation>
    </message>
    <message>
        <source>item</source>
        <translation>項目</translation>
    </message>
    <message>
        <source>Item %1 is column %2</source>
        <translation>項目 %1 は %2 欄目です</translation>
    </message>
    <message>
        <source>Key %1 &apos;%2&apos; is no column of the header</source>
        <translation>キー %1 の「%2」は見出し行にありません</translation>
    </message>
    <message>
        <source>Item %1 &apos;%2&apos; is no column of the header</source>
        <translation>項目 %1 の「%2」は見出し行にありません</translation>
    </message>
    <message>
        <source>Add as key: character, ascending</source>
        <translation>キーに追加: 文字、昇順</translation>
    </message>
    <message>
        <source>Add as key: character, descending</source>
        <translation>キーに追加: 文字、降順</translation>
    </message>
    <message>
        <source>Add as key: numeric, ascending</source>
        <translation>キーに追加: 数値、昇順</translation>
    </message>
    <message>
        <source>Add as key: numeric, descending</source>
        <translation>キーに追加: 数値、降順</translation>
    </message>
    <message>
        <source>Add as key: year</source>
        <translation>キーに追加: 年</translation>
    </message>
    <message>
        <source>Add as key: year and month</source>
        <translation>キーに追加: 年月</translation>
    </message>
    <message>
        <source>Add as item (sum)</source>
        <translation>項目に追加 (合計)</translation>
    </message>
    <message>
        <source>Remove key</source>
        <translation>キーから外す</translation>
    </message>
    <message>
        <source>Remove item</source>
        <translation>項目から外す</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>プレビュー</translation>
    </message>
    <message>
        <source>%1: not a regular file; no preview</source>
        <translation>%1: 通常のファイルではないため表示しません</translation>
    </message>
    <message>
        <source>Add as item (min)</source>
        <translation>項目に追加 (最小)</translation>
    </message>
    <message>
        <source>Add as item (max)</source>
        <translation>項目に追加 (最大)</translation>
    </message>
    <message>
        <source>Add as item (mean)</source>
        <translation>項目に追加 (平均)</translation>
    </message>
    <message>
        <source>Add as item (count)</source>
        <translation>項目に追加 (件数)</translation>
    </message>
</context>
<context>
    <name>kelvorin::QtDialogs</name>
    <message>
        <source>&amp;Yes</source>
        <translation>はい(&amp;Y)</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>いいえ(&amp;N)</translation>
    </message>
</context>
<context>
    <name>kelvorin::ResultPane</name>
    <message>
        <source>Open folder</source>
        <translation>フォルダを開く</translation>
    </message>
    <message>
        <source>%1 records read, %2 lines written</source>
        <translation>%1 件読み込み、%2 行書き込み</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>結果</translation>
    </message>
    <message>
        <source>No file manager opened the folder %1</source>
        <translation>フォルダ %1 を開くファイル マネージャがありません</translation>
    </message>
</context>
<context>
    <name>kelvorin::TFileDialog</name>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 はすでにあります。
置き換えますか?</translation>
    </message>
</context>
<context>
    <name>kelvorin::TForm1</name>
    <message>
        <source>There is no key %1 yet: ADD Key adds a key.</source>
        <translation>キー %1 はまだありません。ADD Key でキーを追加してください。</translation>
    </message>
    <message>
        <source>Part</source>
        <translation>部分</translation>
    </message>
    <message>
        <source>The part &apos;%1&apos; cannot be used: %2</source>
        <translation>部分「%1」は使えません: %2</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>A job is running. Stop it and close the window?</source>
        <translation>ジョブの実行中です。中止してウィンドウを閉じますか?</translation>
    </message>
    <message>
        <source>Type the item columns under COMPACTION KEYS, or pick them in the preview</source>
        <translation>COMPACTION KEYS に項目の欄を入力するか、プレビューで選んでください</translation>
    </message>
    <message>
        <source>%1 records read</source>
        <translation>%1 件読み込み</translation>
    </message>
    <message>
        <source>merge %1 of %2</source>
        <translation>マージ %1 / %2</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 / %2</translation>
    </message>
</context>
</TS>
