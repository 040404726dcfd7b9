<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- English needs only the plural forms of the texts with a count. -->
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>Marlin::IconSizeWidget</name>
    <message numerus="yes">
        <source>Icon size:
%n pixel(s)</source>
        <translation>
            <numerusform>Icon size:
%n pixel</numerusform>
            <numerusform>Icon size:
%n pixels</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Marlin::StatusBar</name>
    <message numerus="yes">
        <source>%n item(s)</source>
        <translation>
            <numerusform>%n item</numerusform>
            <numerusform>%n items</numerusform>
        </translation>
    </message>
</context>
</TS>
