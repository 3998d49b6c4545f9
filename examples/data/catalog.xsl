<?xml version="1.0" encoding="UTF-8"?>
<!-- Turns catalog.xml into an HTML-like listing. Text between tags reaches the output as it
     stands, so the line breaks of this file sit inside start tags, where they are not text. -->
<xsl:stylesheet version="1.0">

  <!-- The document level: the page frame. The title comes from an attribute of the document
       element, found by an absolute path; the season by a path from the document level. -->
  <xsl:template match="/"><html
    ><head
      ><title><xsl:value-of select="/catalog@title"/></title></head><body
      ><h1><xsl:value-of select="/catalog@title"/>, <xsl:value-of select="catalog/@season"/></h1><xsl:apply-templates
        select="catalog/*"/></body></html></xsl:template>

  <!-- The contact line. An xsl:template inside a template is executed in place. -->
  <xsl:template match="contact"><p class="contact"
    ><xsl:template>Orders: <xsl:value-of select="@name"/>, <xsl:value-of
      select="@email"/></xsl:template></p></xsl:template>

  <!-- One section per category: a pattern with a wildcard, an attribute copied as it stands. -->
  <xsl:template match="categ*"><div class="category"
    ><h2><xsl:value-of select="@name"/></h2><ul
      ><xsl:apply-templates select="item"/></ul></div></xsl:template>

  <!-- One entry per item: a computed id attribute, then attributes of the item's children. -->
  <xsl:template match="item"><li class="item"
    ><xsl:attribute name="id">item-<xsl:value-of select="@id"/></xsl:attribute><xsl:value-of
      select="@name"/>: <xsl:value-of select="price/@amount"/> <xsl:value-of
      select="price@currency"/>, <xsl:value-of select="stock@count"/> in stock</li></xsl:template>

</xsl:stylesheet>
