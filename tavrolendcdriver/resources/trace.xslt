<?xml version="1.0" encoding="UTF-8"?>
<!--
  Renders a TavrolenDC trace file as an HTML page: one table row per traced call, in the order
  the calls began; calls made while another call ran follow it, indented one step per level.
  Every value is written as text, never as markup.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes" doctype-system="about:legacy-compat"/>

  <xsl:template match="/">
    <html>
      <head>
        <title>TavrolenDC trace</title>
        <style>
          body { font-family: sans-serif; font-size: 10pt; margin: 1em; }
          table { border-collapse: collapse; width: 100%; }
          th, td { border: 1px solid #ccc; padding: 0.2em 0.4em; vertical-align: top; text-align: left; }
          th { background: #eee; }
          tr.nested td { background: #fafafa; }
          td.call { white-space: nowrap; }
          td.num { text-align: right; white-space: nowrap; }
          .interface { color: #666; }
          .failed { color: #b00; font-weight: bold; }
          .message { color: #b00; white-space: pre-wrap; }
          .direction { color: #666; font-size: 90%; }
          .type { color: #666; }
          ul { margin: 0; padding-left: 1.2em; }
        </style>
      </head>
      <body>
        <h1>TavrolenDC trace</h1>
        <p><xsl:value-of select="count(//Method)"/> calls, <xsl:value-of select="count(/TraceRecords/Method)"/> made by the client.</p>
        <table>
          <thead>
            <tr>
              <th>Start</th>
              <th>Thread</th>
              <th>Call</th>
              <th>Parameters</th>
              <th>Result</th>
              <th>Time (s)</th>
            </tr>
          </thead>
          <tbody>
            <xsl:apply-templates select="TraceRecords/Method"/>
          </tbody>
        </table>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="Method">
    <xsl:param name="depth" select="0"/>
    <tr>
      <xsl:if test="$depth &gt; 0">
        <xsl:attribute name="class">nested</xsl:attribute>
      </xsl:if>
      <td class="num"><xsl:value-of select="@StartTime"/></td>
      <td class="num"><xsl:value-of select="@Thread"/></td>
      <td class="call" style="padding-left: {0.4 + 1.5 * $depth}em">
        <span class="interface"><xsl:value-of select="@Interface"/>.</span>
        <b><xsl:value-of select="@Name"/></b>
      </td>
      <td>
        <xsl:if test="Parameter">
          <ul><xsl:apply-templates select="Parameter"/></ul>
        </xsl:if>
      </td>
      <td><xsl:apply-templates select="HRESULT"/></td>
      <td class="num"><xsl:value-of select="Execution/@ExecutionTime"/></td>
    </tr>
    <xsl:apply-templates select="Method">
      <xsl:with-param name="depth" select="$depth + 1"/>
    </xsl:apply-templates>
  </xsl:template>

  <xsl:template match="Parameter">
    <li>
      <xsl:value-of select="@Name"/>
      <xsl:text> </xsl:text>
      <span class="direction">
        <xsl:text>(</xsl:text>
        <xsl:value-of select="@Direction"/>
        <xsl:if test="@Direction = 'InOut'">
          <xsl:choose>
            <xsl:when test="preceding-sibling::Parameter[@Name = current()/@Name]"> at exit</xsl:when>
            <xsl:otherwise> at entry</xsl:otherwise>
          </xsl:choose>
        </xsl:if>
        <xsl:text>)</xsl:text>
      </span>
      <xsl:text> = </xsl:text>
      <xsl:choose>
        <xsl:when test="@NumDims">
          <xsl:call-template name="array"/>
        </xsl:when>
        <xsl:otherwise>
          <xsl:value-of select="@Value"/>
          <xsl:text> </xsl:text>
          <span class="type"><xsl:value-of select="@DataType"/></span>
        </xsl:otherwise>
      </xsl:choose>
    </li>
  </xsl:template>

  <xsl:template name="array">
    <xsl:choose>
      <xsl:when test="@NumDims = '0'">(null array)</xsl:when>
      <xsl:otherwise>
        <span class="type"><xsl:value-of select="@DataType"/></span>
        <xsl:text> [</xsl:text>
        <xsl:value-of select="@DimSizes"/>
        <xsl:text>]</xsl:text>
        <xsl:if test="Element">
          <xsl:text>: </xsl:text>
          <xsl:for-each select="Element">
            <xsl:if test="position() &gt; 1">, </xsl:if>
            <xsl:value-of select="@Value"/>
          </xsl:for-each>
          <xsl:if test="count(Element) &lt; number(substring-before(concat(@DimSizes, ','), ','))">, ...</xsl:if>
        </xsl:if>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="HRESULT">
    <xsl:variable name="failed" select="string-length(@Value) &gt; 2 and contains('89ABCDEFabcdef', substring(@Value, 3, 1))"/>
    <span>
      <xsl:if test="$failed">
        <xsl:attribute name="class">failed</xsl:attribute>
      </xsl:if>
      <xsl:value-of select="@Value"/>
    </span>
    <xsl:if test="@Message">
      <div class="message"><xsl:value-of select="@Message"/></div>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
