<?xml version="1.0" encoding="UTF-8"?>
<!-- The catalogue's items as a fuller XSL would list them: outside this transform's language. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html"/>
  <xsl:template match="/">
    <ul><xsl:for-each select="catalog//item">
      <li id="{@id}"><xsl:value-of select="@name"/></li>
    </xsl:for-each></ul>
  </xsl:template>
</xsl:stylesheet>
